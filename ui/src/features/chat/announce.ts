// What a screen reader hears of the chat: not every fragment as it streams,
// but the finished answer, once.

import type { ChatMessage } from '../../app/chat';

/** The assistant message being answered when streaming starts (the one just opened). */
export interface Answering {
  id: string;
  content: string;
}

export function answering(list: readonly ChatMessage[]): Answering | undefined {
  const last = [...list].reverse().find((m) => m.role === 'assistant');
  return last && { id: last.id, content: last.content };
}

/**
 * The message to announce when streaming stops, or null: the one that was being
 * answered, if it is still there and its text changed. Other views share the
 * busy flag; a stream of theirs leaves the chat's last answer as it was, and
 * nothing is read out again.
 */
export function finishedAnswer(start: Answering | undefined, list: readonly ChatMessage[]): ChatMessage | null {
  if (!start) return null;
  const message = list.find((m) => m.id === start.id);
  return message && message.content !== start.content && message.content.trim() !== '' ? message : null;
}
