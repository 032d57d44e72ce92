// What a question carries of the conversation before it: the chat's earlier
// turns, or a listening session's transcript. The core maps these turns to each
// provider's own message list, so they are kept in the shape every provider
// takes: the oldest turn is the user's, and the same role never comes twice in
// a row.

import type { ChatTurn } from '../platform/records';

export type { ChatTurn };

/** The most earlier messages a question carries, and their most characters together. */
export const HISTORY_MAX_MESSAGES = 20;
export const HISTORY_MAX_CHARS = 24_000;

/** What the history needs of a chat message. */
export interface HistoryMessage {
  role: 'user' | 'assistant';
  content: string;
  failed?: boolean;
}

/**
 * The turns to send: the newest messages that fit both limits, oldest dropped
 * first. Failed and empty answers are no part of the conversation.
 */
export function conversationHistory(messages: readonly HistoryMessage[]): ChatTurn[] {
  const kept: ChatTurn[] = [];
  let chars = 0;
  for (let i = messages.length - 1; i >= 0 && kept.length < HISTORY_MAX_MESSAGES; i--) {
    const m = messages[i];
    const content = m.content.trim();
    if (m.failed || content === '') continue;
    if (chars + content.length > HISTORY_MAX_CHARS) break;
    chars += content.length;
    kept.push({ role: m.role, content });
  }
  kept.reverse();
  return wellFormed(kept);
}

/** Joins neighbours of the same role and drops answers that precede every question. */
function wellFormed(turns: readonly ChatTurn[]): ChatTurn[] {
  const out: ChatTurn[] = [];
  for (const turn of turns) {
    const last = out[out.length - 1];
    if (!last && turn.role === 'assistant') continue;
    if (last && last.role === turn.role) last.content += `\n${turn.content}`;
    else out.push({ ...turn });
  }
  return out;
}

export type Speaker = 'interviewer' | 'user';

/** One entry of a live session's conversation: a finished utterance, or an answer given. */
export type LiveEntry = { kind: 'line'; speaker: Speaker; text: string } | { kind: 'answer'; text: string };

export const SPEAKER_LABELS: Record<Speaker, string> = { interviewer: 'Interviewer', user: 'You' };

/** How a transcript line reads in a request and in the saved history: "Interviewer: …" / "You: …". */
export function labelled(speaker: Speaker, text: string): string {
  return `${SPEAKER_LABELS[speaker]}: ${text.trim()}`;
}

/**
 * A live question's context: the transcript so far, labelled by speaker, with
 * the answers given in between, under the same limits as the chat's.
 */
export function liveHistory(entries: readonly LiveEntry[]): ChatTurn[] {
  return conversationHistory(
    entries.map((e) =>
      e.kind === 'answer'
        ? { role: 'assistant', content: e.text }
        : { role: 'user', content: e.text.trim() && labelled(e.speaker, e.text) },
    ),
  );
}

/** The question with its conversation written out, for a route that takes one text only (the account relay). */
export function promptWithHistory(prompt: string, history: readonly ChatTurn[] | undefined): string {
  if (!history?.length) return prompt;
  const earlier = history.map((t) => `${t.role === 'user' ? 'User' : 'Assistant'}: ${t.content}`).join('\n\n');
  return `Conversation so far:\n\n${earlier}\n\nNow answer:\n${prompt}`;
}
