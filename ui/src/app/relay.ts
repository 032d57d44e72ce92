// The account's AI relay: a server function that answers a signed-in user who
// has no API key of their own, in the Gemini streaming format. A relay that
// falls silent, or sends without end, must not hold the asking view for ever:
// the call ends after a minute without a byte, past a size no answer reaches,
// or when the caller's signal cancels it.

import { abortReason, type TokenHandler } from '../lib/stream';
import { accountConfig } from './account';

/** The relay's server function, under the project's functions path. */
export const RELAY_FUNCTION = 'ai-relay';

export const RELAY_SIGN_IN_MESSAGE = 'Your Corvane session has expired. Please sign in again in Settings.';

export const RELAY_IDLE_MS = 60_000;
export const RELAY_IDLE_FAILURE = 'Account relay failed: no answer for 60 seconds';
/** The most a relay answer may be, as the core allows for its own streams. */
export const RELAY_MAX_BYTES = 32 * 1024 * 1024;
export const RELAY_TOO_LARGE = 'Account relay failed: response too large';

export interface RelayOptions {
  enableSearch?: boolean;
  feature?: string;
  /** Cancels the call; it then rejects with the signal's reason. */
  signal?: AbortSignal;
}

/** The text of one Gemini-format chunk: every text part of its first candidate, in order. */
function textOfChunk(json: string): string | null {
  let chunk: unknown;
  try {
    chunk = JSON.parse(json);
  } catch {
    return null;
  }
  const parts = (chunk as { candidates?: { content?: { parts?: unknown } }[] } | null)?.candidates?.[0]?.content?.parts;
  if (!Array.isArray(parts)) return null;
  const texts = parts.flatMap((p) =>
    p && typeof p === 'object' && typeof (p as { text?: unknown }).text === 'string' ? [(p as { text: string }).text] : [],
  );
  return texts.length ? texts.join('') : null;
}

async function failureOf(response: Response): Promise<Error> {
  if (response.status === 401) return new Error(RELAY_SIGN_IN_MESSAGE);
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    return new Error('Unknown error');
  }
  const error = (body as { error?: unknown } | null)?.error;
  if (typeof error === 'string' && error) return new Error(error);
  return new Error(`Account relay failed (HTTP ${response.status})`);
}

/**
 * One relay call's way to end early: `end` aborts the transfer and makes every
 * `race`d step reject with the reason, even where the body would not notice
 * the abort by itself.
 */
function transferLimits(signal: AbortSignal | undefined) {
  const transfer = new AbortController();
  let reject!: (reason: Error) => void;
  const ended = new Promise<never>((_, r) => (reject = r));
  ended.catch(() => {});
  let idle: ReturnType<typeof setTimeout> | undefined;

  const end = (reason: Error) => {
    if (transfer.signal.aborted) return;
    clearTimeout(idle);
    reject(reason);
    transfer.abort(reason);
  };
  const onCancel = () => end(abortReason(signal!));
  signal?.addEventListener('abort', onCancel, { once: true });

  return {
    signal: transfer.signal,
    end,
    /** Restarts the idle deadline: something arrived. */
    heard() {
      clearTimeout(idle);
      if (!transfer.signal.aborted) idle = setTimeout(() => end(new Error(RELAY_IDLE_FAILURE)), RELAY_IDLE_MS);
    },
    race<T>(step: Promise<T>): Promise<T> {
      return Promise.race([step, ended]);
    },
    release() {
      clearTimeout(idle);
      signal?.removeEventListener('abort', onCancel);
    },
  };
}

/**
 * Streams an answer from the account relay; each decoded text goes to
 * `onToken` and the whole answer is returned. Rejects with a user-facing text.
 */
export async function askAccountRelay(
  prompt: string,
  systemPrompt: string,
  onToken: TokenHandler,
  accessToken: string,
  options: RelayOptions = {},
): Promise<string> {
  const config = await accountConfig();
  if (!config) throw new Error('No account service is configured in this build');
  if (options.signal?.aborted) throw abortReason(options.signal);

  const body: Record<string, unknown> = { prompt, systemPrompt, enableSearch: options.enableSearch === true };
  if (options.feature !== undefined) body.feature = options.feature;

  const limits = transferLimits(options.signal);
  let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
  try {
    limits.heard();
    const response = await limits.race(
      fetch(`${config.url}/functions/v1/${RELAY_FUNCTION}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${accessToken}` },
        body: JSON.stringify(body),
        signal: limits.signal,
      }),
    );
    limits.heard();
    if (!response.ok) throw await limits.race(failureOf(response));

    let answer = '';
    const takeLine = (line: string) => {
      if (!line.startsWith('data: ')) return;
      const data = line.slice(6).trim();
      if (!data || data === '[DONE]') return;
      const text = textOfChunk(data);
      if (text === null) return;
      answer += text;
      onToken(text);
    };

    if (!response.body) return answer;
    reader = response.body.getReader();
    const decoder = new TextDecoder();
    let pending = '';
    let bytes = 0;
    for (;;) {
      const { done, value } = await limits.race(reader.read());
      limits.heard();
      if (value) {
        bytes += value.byteLength;
        if (bytes > RELAY_MAX_BYTES) {
          const tooLarge = new Error(RELAY_TOO_LARGE);
          limits.end(tooLarge);
          throw tooLarge;
        }
      }
      pending += done ? decoder.decode() : decoder.decode(value, { stream: true });
      const lines = pending.split('\n');
      pending = lines.pop() ?? '';
      for (const line of lines) takeLine(line);
      if (done) break;
    }
    // A last event without its closing line feed still counts.
    takeLine(pending);
    return answer;
  } catch (e) {
    // The body of an ended transfer is let go, so the connection closes.
    reader?.cancel().catch(() => {});
    throw e;
  } finally {
    limits.release();
  }
}
