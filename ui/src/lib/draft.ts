// A text the AI writes and the user then edits, copies and saves: a cover letter,
// a message, a debrief. The text lives in a module-level store of the feature, so
// it outlasts the panel that shows it, and every generation carries a ticket of
// the request guard: once the user regenerates, opens a saved entry or starts
// anew, fragments of the older call never reach the text again.

import { writable, type Writable } from 'svelte/store';
import { createRequestGuard } from './requestGuard';
import { createStopper } from './stopper';
import { errorDetail, streamAnswer, type TokenHandler } from './stream';

export interface DraftOptions {
  /** The feature's busy flag ("isGeneratingLetter", …). */
  busy: Writable<boolean>;
  /** Shown after "Error: " when a failure carries no text of its own. */
  fallback: string;
  /**
   * The text a failure leaves in the draft; by default "Error: " and the
   * failure's text. Receives what the call rejected with.
   */
  failureText?: (error: unknown) => string;
}

export interface Draft {
  /** The text in the editor: streamed into, then edited by the user. */
  text: Writable<string>;
  busy: Writable<boolean>;
  /**
   * Clears the text and streams the call's answer into it; pass `signal` to
   * `ask()`. Resolves to the whole answer, or null when the call failed, was
   * stopped or was superseded.
   */
  generate(call: (onToken: TokenHandler, signal: AbortSignal) => Promise<unknown>): Promise<string | null>;
  /** The user's Stop: the running generation ends, its text stays and can be edited. */
  stop(): void;
  /** Makes the running generation fall silent and frees the busy flag. */
  drop(): void;
  /** Drops the running generation and shows `text` instead (opening a saved entry, "New"). */
  replace(text: string): void;
}

export function createDraft(options: DraftOptions): Draft {
  const text = writable('');
  const guard = createRequestGuard();
  const stopper = createStopper();
  const failureText = options.failureText ?? ((e: unknown) => `Error: ${errorDetail(e, options.fallback)}`);

  function drop(): void {
    guard.drop();
    options.busy.set(false);
  }

  return {
    text,
    busy: options.busy,
    generate(call) {
      const live = guard.next();
      const signal = stopper.signal();
      text.set('');
      let failure: unknown;
      return streamAnswer(
        async (onToken) => {
          try {
            return await call(onToken, signal);
          } catch (e) {
            failure = e;
            throw e;
          }
        },
        {
          busy: options.busy,
          show: (t) => text.set(t),
          fail: () => text.set(failureText(failure)),
          fallback: options.fallback,
          signal,
          live,
        },
      );
    },
    stop: () => stopper.stop(),
    drop,
    replace(value) {
      drop();
      text.set(value);
    },
  };
}

/**
 * A text field of a stored entry. Saved lists are checked to hold records only,
 * so a field may still be missing or of another type after a hand edit.
 */
export function asText(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** Writes to the system clipboard; logs `logText` with the error and returns false on failure. */
export async function copyToClipboard(text: string, logText: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (e) {
    console.error(logText, e);
    return false;
  }
}

/** How long "Copied", "Saved" and their kin stay up. */
export const CONFIRMATION_MS = 2000;

/** A flag that turns itself off `ms` after each `show()`; `stop()` cancels the timer. */
export function transientFlag(set: (on: boolean) => void, ms = CONFIRMATION_MS) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    show() {
      clearTimeout(timer);
      set(true);
      timer = setTimeout(() => set(false), ms);
    },
    stop() {
      clearTimeout(timer);
    },
  };
}
