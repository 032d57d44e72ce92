// This window's chat: its messages (at most 200, screenshots bounded) and the
// flag that one answer is streaming.

import { writable } from 'svelte/store';

export type Role = 'user' | 'assistant';

export interface ChatMessage {
  id: string;
  role: Role;
  content: string;
  /** Milliseconds since the epoch when the message was added. */
  timestamp: number;
  /** Base64 PNG without a data-URL prefix, on user messages only. */
  screenshot?: string;
  /** Set when the answer failed; `content` then holds the "Error: …" text. */
  failed?: boolean;
}

export const messages = writable<ChatMessage[]>([]);
export const isStreaming = writable(false);

export const MAX_MESSAGES = 200;
export const MAX_SCREENSHOT_CHARS = 500_000;

export function addMessage(role: Role, content: string, screenshot?: string | null): ChatMessage {
  let shot = screenshot || undefined;
  if (shot && shot.length > MAX_SCREENSHOT_CHARS) {
    console.warn(`[Corvane] Screenshot too large (${shot.length} chars), skipping to prevent memory bloat`);
    shot = undefined;
  }
  const message: ChatMessage = { id: crypto.randomUUID(), role, content, timestamp: Date.now() };
  if (shot) message.screenshot = shot;
  messages.update((list) => {
    const next = [...list, message];
    return next.length > MAX_MESSAGES ? next.slice(next.length - MAX_MESSAGES) : next;
  });
  return message;
}

/** Replaces the text of a trailing assistant message; `failed` marks it as a failure. */
export function updateLastAssistant(text: string, failed = false): void {
  messages.update((list) => {
    const last = list[list.length - 1];
    if (!last || last.role !== 'assistant') return list;
    const next: ChatMessage = { ...last, content: text };
    if (failed) next.failed = true;
    else delete next.failed;
    return [...list.slice(0, -1), next];
  });
}

export function clearMessages(): void {
  messages.set([]);
}
