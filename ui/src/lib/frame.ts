// Work that follows a stream runs at most once per animation frame: a provider
// may send thousands of fragments a second, the screen shows sixty pictures.

type FrameRequest = (run: () => void) => unknown;
type FrameCancel = (handle: unknown) => void;

function frameApi(): { request: FrameRequest; cancel: FrameCancel } {
  if (typeof requestAnimationFrame === 'function')
    return { request: (run) => requestAnimationFrame(run), cancel: (h) => cancelAnimationFrame(h as number) };
  // Outside a page (the unit tests' node environment) a timer stands in.
  return {
    request: (run) => setTimeout(run, 16),
    cancel: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
}

export interface FrameThrottle {
  /** Runs the work now if it has not run in this frame, else once in the next one. */
  request(): void;
  /** Runs work still waiting for its frame at once (the stream has ended). */
  flush(): void;
  /** Forgets work still waiting; nothing runs until the next `request`. */
  cancel(): void;
}

/**
 * The first request after a quiet spell runs at once, so the first fragment
 * shows without waiting; requests within the same frame then share one run in
 * the next frame, with whatever is latest by then.
 */
export function throttleToFrames(work: () => void): FrameThrottle {
  const api = frameApi();
  let booked: unknown = null;
  let waiting = false;

  function onFrame(): void {
    booked = null;
    if (!waiting) return;
    waiting = false;
    run();
  }

  function run(): void {
    booked = api.request(onFrame);
    work();
  }

  return {
    request() {
      if (booked === null) run();
      else waiting = true;
    },
    flush() {
      if (!waiting) return;
      waiting = false;
      work();
    },
    cancel() {
      waiting = false;
      if (booked !== null) api.cancel(booked);
      booked = null;
    },
  };
}
