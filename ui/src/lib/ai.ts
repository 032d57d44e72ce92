// The three streaming AI commands every AI-backed feature uses. Each call gets a
// fresh channel; `onToken` runs once per fragment, in the order the core sent them.

import { Channel, invoke } from '../platform/bridge';
import type { ChatTurn } from '../platform/records';
import type { TokenHandler } from './stream';

/** Asks with the interview-coach prompt and the resume, after the conversation's earlier turns when there are any. */
export function sendMessage(
  message: string,
  screenshot: string | null | undefined,
  onToken: TokenHandler,
  history?: readonly ChatTurn[],
): Promise<string> {
  const args = { message, screenshot: screenshot ?? null, onToken: new Channel<string>(onToken) };
  // Without earlier turns the request is exactly the one-question request.
  return invoke('send_message', history?.length ? { ...args, history: [...history] } : args);
}

/** As `sendMessage`, with the provider's web search switched on. */
export function sendMessageWithSearch(message: string, _screenshot: string | null | undefined, onToken: TokenHandler): Promise<string> {
  // Searching answers are text-only: the image is deliberately not passed on.
  return invoke('send_message_with_search', { message, screenshot: null, onToken: new Channel<string>(onToken) });
}

/** Asks with the caller's own system prompt and no resume. */
export function sendStandalonePrompt(message: string, systemPrompt: string, onToken: TokenHandler): Promise<string> {
  return invoke('send_standalone_prompt', { message, systemPrompt, onToken: new Channel<string>(onToken) });
}
