// The one way a view shows an answer while it arrives: a busy flag for the whole
// call, the displayed text kept equal to what has arrived, and a failure shown as
// "Error: …" in its place. A request guard (./requestGuard) makes a stream that
// the user has since replaced fall silent.

import type { Writable } from 'svelte/store';

export type TokenHandler = (fragment: string) => void;

/** The text a failed call shows after "Error: ": its message, else the error itself, else the fallback. */
export function errorDetail(error: unknown, fallback: string): string {
  if (error instanceof Error) return error.message || fallback;
  if (typeof error === 'string') return error || fallback;
  if (error && typeof error === 'object') {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string' && message) return message;
  }
  return fallback;
}

/** What a call cancelled through `signal` rejects with: the signal's reason, or an AbortError. */
export function abortReason(signal: AbortSignal): Error {
  const reason: unknown = signal.reason;
  return reason instanceof Error ? reason : new DOMException('The request was cancelled', 'AbortError');
}

export interface StreamTarget {
  /** The view's busy flag, set for the whole call and cleared however it ends. */
  busy?: Writable<boolean>;
  /** Replaces the displayed answer (for the chat: `updateLastAssistant`). */
  show: (text: string) => void;
  /** Shows a failure ("Error: …", and what the call rejected with); by default it is shown like an answer. */
  fail?: (text: string, error: unknown) => void;
  /** Shown after "Error: " when a failure carries no text of its own. */
  fallback: string;
  /** Runs after each displayed fragment, e.g. to keep the view scrolled. */
  afterFragment?: () => void;
  /**
   * False once the user has started something else (a new request, "New",
   * opening a saved entry): from then on nothing of this call is shown and the
   * busy flag belongs to whatever replaced it.
   */
  live?: () => boolean;
}

/**
 * Runs one streaming call and keeps the displayed answer equal to the text
 * received so far. A failure replaces whatever arrived with "Error: …".
 * Resolves to the whole text, or null when the call failed or was superseded.
 */
export async function streamAnswer(call: (onToken: TokenHandler) => Promise<unknown>, target: StreamTarget): Promise<string | null> {
  const live = target.live ?? (() => true);
  target.busy?.set(true);
  let text = '';
  try {
    await call((fragment) => {
      if (!live()) return;
      text += fragment;
      target.show(text);
      target.afterFragment?.();
    });
    return live() ? text : null;
  } catch (e) {
    if (live()) (target.fail ?? target.show)(`Error: ${errorDetail(e, target.fallback)}`, e);
    return null;
  } finally {
    if (live()) target.busy?.set(false);
  }
}
