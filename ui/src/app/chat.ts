// This window's chat: its messages (at most 200, screenshots bounded), the flag
// that one answer is streaming, and answering a question in it. The chat view,
// the capture controls and the voice input all ask here.

import { get, writable } from 'svelte/store';
import { createStopper } from '../lib/stopper';
import { streamAnswer, type StreamTarget } from '../lib/stream';
import { ask, NoProviderError } from './ask';
import { conversationHistory } from './conversation';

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
  /** Set when the user stopped the answer; `content` holds what had arrived. */
  stopped?: boolean;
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

/** Replaces the text of a trailing assistant message; `end` marks it as a failure or as stopped. */
export function updateLastAssistant(text: string, end: 'failed' | 'stopped' | false = false): void {
  messages.update((list) => {
    const last = list[list.length - 1];
    if (!last || last.role !== 'assistant') return list;
    const next: ChatMessage = { ...last, content: text };
    delete next.failed;
    delete next.stopped;
    if (end) next[end] = true;
    return [...list.slice(0, -1), next];
  });
}

export function clearMessages(): void {
  messages.set([]);
}

export interface ChatHooks {
  /** Keeps the message list scrolled to its end once the view has updated. */
  scroll?: () => void;
}

// The answer streaming now, which the Stop control (or Escape) cancels.
const answering = createStopper();

/** Stops the answer streaming now: it keeps what arrived and the chat is free at once. */
export function stopAnswer(): void {
  answering.stop();
}

/**
 * Adds the empty answer the stream fills and marks the chat busy at once. The
 * target's signal is the chat's Stop: pass it to `ask()`.
 */
export function openAnswer(fallback: string, hooks: ChatHooks): StreamTarget & { signal: AbortSignal } {
  addMessage('assistant', '');
  isStreaming.set(true);
  const signal = answering.signal();
  return {
    busy: isStreaming,
    show: (text) => updateLastAssistant(text),
    // With nobody to answer, the notice is the whole answer, not a failure.
    fail: (text, error) => (error instanceof NoProviderError ? updateLastAssistant(error.message) : updateLastAssistant(text, 'failed')),
    stopped: (text) => updateLastAssistant(text, 'stopped'),
    fallback,
    signal,
    afterShow: hooks.scroll,
  };
}

/**
 * Streams the answer to a question whose user message is already in the chat,
 * with the interview coach's voice, the resume and the chat's earlier turns as
 * context.
 */
export async function answerQuestion(question: string, image: string | null, hooks: ChatHooks = {}): Promise<void> {
  // The earlier turns, without the question's own message: a follow-up question works.
  const history = conversationHistory(get(messages).slice(0, -1));
  const target = openAnswer('Failed to get response', hooks);
  try {
    await streamAnswer(
      (onToken) => ask({ prompt: question, screenshot: image, feature: 'chat', onToken, signal: target.signal, history }),
      target,
    );
  } finally {
    isStreaming.set(false);
    hooks.scroll?.();
  }
}
