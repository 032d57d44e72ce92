// The one way a view shows an answer while it arrives: a busy flag for the whole
// call, the text kept as it arrives and shown at most once per animation frame,
// the whole of it once the call ends, and a failure shown as "Error: …" in its
// place. A request guard (./requestGuard) makes a stream that the user has since
// replaced fall silent.

import type { Writable } from 'svelte/store';
import { throttleToFrames } from './frame';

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
  /** The user's Stop: the call is cancelled through it and the answer ends with what had arrived. */
  signal?: AbortSignal;
  /** Shows the text that had arrived when the user stopped the answer; by default it is shown like an answer. */
  stopped?: (text: string) => void;
  /** Runs after each displayed update, e.g. to keep the view scrolled. */
  afterShow?: () => void;
  /**
   * False once the user has started something else (a new request, "New",
   * opening a saved entry): from then on nothing of this call is shown and the
   * busy flag belongs to whatever replaced it.
   */
  live?: () => boolean;
}

export interface FrameText {
  /** Adds a fragment; the text is shown now or in the next animation frame. */
  push(fragment: string): void;
  /** Shows what is still waiting at once and stops; returns the whole text. */
  finish(): string;
  /** Stops without showing what is still waiting. */
  cancel(): void;
  /** The whole text so far, shown or not. */
  text(): string;
}

/**
 * The text of a stream kept as it arrives and handed to `show` at most once per
 * animation frame, so the cost of showing it follows the frames, not the fragments.
 */
export function frameText(show: (text: string) => void): FrameText {
  let text = '';
  const frames = throttleToFrames(() => show(text));
  return {
    push(fragment) {
      text += fragment;
      frames.request();
    },
    finish() {
      frames.flush();
      frames.cancel();
      return text;
    },
    cancel: () => frames.cancel(),
    text: () => text,
  };
}

/**
 * Runs one streaming call and keeps the displayed answer following the text
 * received so far; when the call ends the whole text is shown. A failure
 * replaces whatever arrived with "Error: …"; a Stop keeps it. Resolves to the
 * whole text, or null when the call failed, was stopped or was superseded.
 */
export async function streamAnswer(call: (onToken: TokenHandler) => Promise<unknown>, target: StreamTarget): Promise<string | null> {
  const live = target.live ?? (() => true);
  target.busy?.set(true);
  const shown = frameText((text) => {
    if (!live()) return;
    target.show(text);
    target.afterShow?.();
  });
  try {
    await call((fragment) => {
      if (live()) shown.push(fragment);
    });
    if (!live()) {
      shown.cancel();
      return null;
    }
    return shown.finish();
  } catch (e) {
    if (target.signal?.aborted) {
      // Stopped: what arrived stays, and nothing of it is a failure.
      if (!live()) return null;
      shown.cancel();
      (target.stopped ?? target.show)(shown.text());
      return null;
    }
    shown.cancel();
    if (live()) (target.fail ?? target.show)(`Error: ${errorDetail(e, target.fallback)}`, e);
    return null;
  } finally {
    if (live()) target.busy?.set(false);
  }
}
