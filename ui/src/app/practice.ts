// The practice history in local storage ("corvane_history", shared by both
// windows): its record, the entries a finished mock interview or a chat leaves
// behind, and the one way to add to it. The history panel shows it; the mock
// interview and the chat record into it.

import { plainText } from '../lib/markdown';
import { createSavedList, putStored } from '../lib/savedList';

export interface PracticeSession {
  id: string;
  /** "mock" or "chat"; anything else is shown as a chat. */
  type: string;
  /** Milliseconds since the epoch, or an ISO 8601 date-time text. */
  date: number | string;
  questionsCount: number;
  averageScore: number | null;
  categories: string[];
  highlights?: string;
  /** A chat that listened to a call: what was said, a labelled line per utterance. */
  transcript?: string;
}

/** The history keeps the newest entries only, so it cannot grow for ever. */
export const HISTORY_CAP = 100;
export const HIGHLIGHT_CHARS = 120;

export const HISTORY_KEY = 'corvane_history';

export const sessions = createSavedList<PracticeSession>({
  key: HISTORY_KEY,
  cap: HISTORY_CAP,
  logText: 'Failed to load history:',
});
export function recordPracticeSession(entry: PracticeSession): boolean {
  return putStored(sessions, HISTORY_KEY, entry, 'Failed to save history:');
}

/** The text cut to `max` characters (never inside a character made of two code units). */
export function clip(text: string, max = HIGHLIGHT_CHARS): string {
  const chars = Array.from(text.trim());
  return chars.length > max ? chars.slice(0, max).join('').trimEnd() : chars.join('');
}

/** What the history needs of a finished mock interview. */
export interface FinishedMock {
  id: string;
  type: string;
  endTime: number | null;
  questions: readonly unknown[];
  overallScore: number | null;
  summary: string;
}

/** The note a history row shows of a mock interview: the summary's first line with words, as plain text. */
export function mockHighlight(summary: string): string {
  for (const line of summary.split('\n')) {
    const words = plainText(line);
    if (words) return clip(words);
  }
  return '';
}

export function mockHistoryEntry(session: FinishedMock): PracticeSession {
  const entry: PracticeSession = {
    id: session.id,
    type: 'mock',
    date: session.endTime ?? Date.now(),
    questionsCount: session.questions.length,
    averageScore: session.overallScore,
    categories: [session.type],
  };
  const highlights = mockHighlight(session.summary);
  if (highlights) entry.highlights = highlights;
  return entry;
}

/** What the history needs of a chat message. */
export interface ChatLine {
  role: string;
  content: string;
  failed?: boolean;
}

/** The entry a chat leaves, or null when no question of it was answered. */
export function chatHistoryEntry(messages: readonly ChatLine[], id: string, now: number, transcript = ''): PracticeSession | null {
  const questions = messages.filter((m) => m.role === 'user');
  const answered = messages.some((m) => m.role === 'assistant' && !m.failed && m.content.trim() !== '');
  if (questions.length === 0 || !answered) return null;
  const entry: PracticeSession = {
    id,
    type: 'chat',
    date: now,
    questionsCount: questions.length,
    averageScore: null,
    categories: ['chat'],
    highlights: clip(questions[0].content),
  };
  if (transcript) entry.transcript = transcript;
  return entry;
}
