// The three streaming AI commands every AI-backed feature uses. Each call gets a
// fresh channel; `onToken` runs once per fragment, in the order the core sent them.
// A call given a signal is stopped in the core when the signal cancels: the core
// abandons the provider's transfer and the call ends with what had arrived.

import { Channel, invoke, operate } from '../platform/bridge';
import type { ChatTurn } from '../platform/records';
import type { TokenHandler } from './stream';

/** Runs `call` with a fresh channel for `onToken`; cancelling `signal` stops that channel's call in the core. */
async function streamed(onToken: TokenHandler, signal: AbortSignal | undefined, call: (channel: Channel<string>) => Promise<string>) {
  const channel = new Channel<string>(onToken);
  const stop = () => {
    operate('cancel', { channel: channel.id }).catch((e: unknown) => console.warn('[Corvane] Stopping the answer failed:', e));
  };
  signal?.addEventListener('abort', stop, { once: true });
  try {
    return await call(channel);
  } finally {
    signal?.removeEventListener('abort', stop);
  }
}

/** Asks with the interview-coach prompt and the resume, after the conversation's earlier turns when there are any. */
export function sendMessage(
  message: string,
  screenshot: string | null | undefined,
  onToken: TokenHandler,
  signal?: AbortSignal,
  history?: readonly ChatTurn[],
): Promise<string> {
  return streamed(onToken, signal, (channel) => {
    const args = { message, screenshot: screenshot ?? null, onToken: channel };
    // Without earlier turns the request is exactly the one-question request.
    return invoke('send_message', history?.length ? { ...args, history: [...history] } : args);
  });
}

/** As `sendMessage`, with the provider's web search switched on. */
export function sendMessageWithSearch(
  message: string,
  _screenshot: string | null | undefined,
  onToken: TokenHandler,
  signal?: AbortSignal,
): Promise<string> {
  // Searching answers are text-only: the image is deliberately not passed on.
  return streamed(onToken, signal, (channel) => invoke('send_message_with_search', { message, screenshot: null, onToken: channel }));
}

/** Asks with the caller's own system prompt and no resume. */
export function sendStandalonePrompt(message: string, systemPrompt: string, onToken: TokenHandler, signal?: AbortSignal): Promise<string> {
  return streamed(onToken, signal, (channel) => invoke('send_standalone_prompt', { message, systemPrompt, onToken: channel }));
}
