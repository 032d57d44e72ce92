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

const BLOCKS = 'p, li, h1, h2, h3, h4, h5, h6, pre, blockquote, tr, br';

/**
 * The plain text of rendered markdown (its HTML, or an element holding it, which
 * is left as it is), each block on a line of its own (the DOM's own text runs
 * them together).
 */
export function spokenText(html: string | HTMLElement): string {
  const body = typeof html === 'string' ? new DOMParser().parseFromString(html, 'text/html').body : (html.cloneNode(true) as HTMLElement);
  for (const block of body.querySelectorAll(BLOCKS)) block.after('\n');
  return (body.textContent ?? '').replace(/\n{2,}/g, '\n').trim();
}
