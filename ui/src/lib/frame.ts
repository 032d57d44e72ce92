// Work that follows a stream runs at most once per animation frame: a provider
// may send thousands of fragments a second, the screen shows sixty pictures.

/**
 * A frame that has not come this long after the last run is overdue: the page
 * is flooded with messages (WebKit then starves its frames until the flood is
 * over) or hidden. The work then runs anyway, so what is shown never falls far
 * behind what has arrived.
 */
export const OVERDUE_MS = 32;

export interface FrameThrottle {
  /** Runs the work now if it has not run in this frame, else once the next frame comes. */
  request(): void;
  /** Runs work still waiting for its frame at once (the stream has ended). */
  flush(): void;
  /** Forgets work still waiting; nothing runs until the next `request`. */
  cancel(): void;
}

const hasFrames = typeof requestAnimationFrame === 'function';

/**
 * The first request after a quiet spell runs at once, so the first fragment
 * shows without waiting; requests within the same frame then share one run in
 * the next frame (or once the frame is overdue), with whatever is latest by then.
 */
export function throttleToFrames(work: () => void): FrameThrottle {
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastRun = 0;
  let waiting = false;

  function unbook(): void {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = timer = null;
  }

  function onFrame(): void {
    unbook();
    if (!waiting) return;
    waiting = false;
    run();
  }

  function run(): void {
    unbook();
    // Outside a page (the unit tests' node environment) the timer alone paces.
    if (hasFrames) frame = requestAnimationFrame(onFrame);
    timer = setTimeout(onFrame, hasFrames ? OVERDUE_MS : 16);
    lastRun = performance.now();
    work();
  }

  return {
    request() {
      if (frame === null && timer === null) run();
      else if (performance.now() - lastRun >= OVERDUE_MS) {
        waiting = false;
        run();
      } else waiting = true;
    },
    flush() {
      if (!waiting) return;
      waiting = false;
      work();
    },
    cancel() {
      waiting = false;
      unbook();
    },
  };
}
