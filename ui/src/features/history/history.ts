// Everything computed from the practice history: the figures on the panel, the
// day streak and the text the study plan is asked from.

import { roundHalfUp } from '../../lib/score';
import { mockHighlight, type PracticeSession } from '../../app/practice';

export type { PracticeSession };

/** How many entries the study-plan prompt lists. */
export const SUMMARY_ENTRIES = 20;

export const NO_HISTORY_TEXT = 'No interview sessions recorded yet.';

export interface HistoryStats {
  totalSessions: number;
  totalQuestions: number;
  /** Mean over the scored entries, halves upward; 0 when none is scored. */
  averageScore: number;
  /** How many entries carry a score: the average means nothing when there are none. */
  scoredSessions: number;
  streakDays: number;
  mockSessions: number;
  chatSessions: number;
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function score(entry: PracticeSession): number | null {
  return typeof entry.averageScore === 'number' && Number.isFinite(entry.averageScore) ? entry.averageScore : null;
}

/** The entry's date, or null when the stored value is no date at all. */
export function entryDate(entry: PracticeSession): Date | null {
  const date = new Date(entry.date);
  return Number.isNaN(date.getTime()) ? null : date;
}

function localDay(date: Date, daysBack = 0): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() - daysBack).getTime();
}

/** Consecutive days ending today with at least one session; 0 without one today. */
export function streakDays(sessions: readonly PracticeSession[], now: Date = new Date()): number {
  const days = [...new Set(sessions.flatMap((s) => entryDate(s) ?? []).map((d) => localDay(d)))].sort((a, b) => b - a);
  let streak = 0;
  while (streak < days.length && days[streak] === localDay(now, streak)) streak++;
  return streak;
}

export function historyStats(sessions: readonly PracticeSession[], now: Date = new Date()): HistoryStats {
  const scores = sessions.flatMap((s) => score(s) ?? []);
  const mock = sessions.filter((s) => s.type === 'mock').length;
  return {
    totalSessions: sessions.length,
    totalQuestions: sessions.reduce((sum, s) => sum + count(s.questionsCount), 0),
    averageScore: scores.length ? roundHalfUp(scores.reduce((a, b) => a + b, 0) / scores.length) : 0,
    scoredSessions: scores.length,
    streakDays: streakDays(sessions, now),
    mockSessions: mock,
    chatSessions: sessions.length - mock,
  };
}

function categories(entry: PracticeSession): string[] {
  return Array.isArray(entry.categories) ? entry.categories.filter((c) => typeof c === 'string') : [];
}

/**
 * The entry's note as plain text. Mock notes come from the model's Markdown summary
 * (and were stored with their marks by earlier builds); a chat note is the user's
 * own question, kept as typed.
 */
export function highlightOf(entry: PracticeSession): string {
  if (typeof entry.highlights !== 'string') return '';
  return entry.type === 'mock' ? mockHighlight(entry.highlights) : entry.highlights;
}

/** The history as the study-plan prompt shows it: all counted, the first twenty listed. */
export function historySummary(sessions: readonly PracticeSession[], locale?: string): string {
  if (sessions.length === 0) return NO_HISTORY_TEXT;
  const lines = sessions.slice(0, SUMMARY_ENTRIES).map((s) => {
    const date = entryDate(s)?.toLocaleDateString(locale, { dateStyle: 'short' }) ?? String(s.date);
    let line = `- ${date}: ${s.type} session, ${count(s.questionsCount)} questions`;
    const avg = score(s);
    if (avg !== null) line += `, avg score: ${avg}/100`;
    const cats = categories(s);
    if (cats.length) line += ` [${cats.join(', ')}]`;
    const note = highlightOf(s);
    if (note) line += ` — ${note}`;
    return `${line}\n`;
  });
  return `Interview Practice History (${sessions.length} total sessions):\n\n${lines.join('')}`;
}

export function studyPlanPrompt(summary: string): string {
  return `Based on this interview practice history, create a personalized study plan.

${summary}

Generate a focused study plan with:
1. **Performance Overview** - Brief assessment of practice patterns and scores
2. **Weak Areas to Focus On** - Specific topics or question types that need the most work
3. **Weekly Practice Schedule** - A realistic 7-day plan with specific daily tasks
4. **Recommended Resources** - Types of problems to practice and strategies to use
5. **Goals for Next Week** - 3 measurable goals to track progress

Be specific and actionable. Tailor to the patterns you see in the history.`;
}
