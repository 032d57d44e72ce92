// The Stop of a view's running answer. Each request takes a fresh signal to pass
// to `ask()`; Stop cancels the latest one, so the call ends in the core (or the
// relay's transfer is dropped) and the view keeps what arrived.

export interface Stopper {
  /** A fresh signal for the request that starts now. */
  signal(): AbortSignal;
  /** Cancels the latest request's signal; nothing when none is running. */
  stop(): void;
}

export function createStopper(): Stopper {
  let current: AbortController | null = null;
  return {
    signal() {
      current = new AbortController();
      return current.signal;
    },
    stop() {
      current?.abort();
      current = null;
    },
  };
}
