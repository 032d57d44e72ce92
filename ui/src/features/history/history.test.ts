import { describe, expect, it } from 'vitest';
import { highlightOf, historyStats, historySummary, streakDays, studyPlanPrompt, type PracticeSession } from './history';

const NOW = new Date(2026, 11, 15, 10, 30);
const daysAgo = (n: number, hour = 12) => new Date(2026, 11, 15 - n, hour).getTime();

function entry(over: Partial<PracticeSession> = {}): PracticeSession {
  return { id: crypto.randomUUID(), type: 'mock', date: daysAgo(0), questionsCount: 3, averageScore: null, categories: [], ...over };
}

describe('day streak', () => {
  it.each([
    ['today, yesterday and three days ago', [0, 1, 3], 2],
    ['only yesterday', [1], 0],
    ['yesterday and before, none today', [1, 2, 3], 0],
    ['today only', [0], 1],
    ['no sessions', [], 0],
    ['a future date', [-1, 0, 1], 0],
  ])('%s → %i', (_name, days, streak) => {
    expect(
      streakDays(
        days.map((d) => entry({ date: daysAgo(d) })),
        NOW,
      ),
    ).toBe(streak);
  });

  it('two sessions on one day count once; ISO texts and unreadable dates are handled', () => {
    const list = [
      entry({ date: daysAgo(0, 8) }),
      entry({ date: daysAgo(0, 22) }),
      entry({ date: new Date(daysAgo(1)).toISOString() }),
      entry({ date: 'not a date' }),
    ];
    expect(streakDays(list, NOW)).toBe(2);
  });
});

describe('figures', () => {
  it('averages only scored entries, halves upward, and counts kinds', () => {
    const stats = historyStats(
      [entry({ averageScore: 80 }), entry({ type: 'chat', averageScore: null, questionsCount: 2 }), entry({ averageScore: 75 })],
      NOW,
    );
    expect(stats).toMatchObject({
      totalSessions: 3,
      totalQuestions: 8,
      averageScore: 78,
      scoredSessions: 2,
      mockSessions: 2,
      chatSessions: 1,
    });
  });

  it('a real 0 is a score; no scored entry is none', () => {
    expect(historyStats([entry({ averageScore: 0 })], NOW)).toMatchObject({ averageScore: 0, scoredSessions: 1 });
    expect(historyStats([entry(), entry({ type: 'chat' })], NOW)).toMatchObject({ averageScore: 0, scoredSessions: 0 });
    expect(historyStats([], NOW)).toEqual({
      totalSessions: 0,
      totalQuestions: 0,
      averageScore: 0,
      scoredSessions: 0,
      streakDays: 0,
      mockSessions: 0,
      chatSessions: 0,
    });
  });
});

describe('history summary', () => {
  it('with no entries says so', () => {
    expect(historySummary([])).toBe('No interview sessions recorded yet.');
  });

  it('counts all thirty entries and lists the first twenty', () => {
    const list = Array.from({ length: 30 }, (_, i) => entry({ id: `e${i}`, questionsCount: i }));
    const summary = historySummary(list, 'en-US');
    const lines = summary.split('\n');
    expect(lines[0]).toBe('Interview Practice History (30 total sessions):');
    expect(lines[1]).toBe('');
    expect(lines.filter((l) => l.startsWith('- '))).toHaveLength(20);
    expect(summary).toContain(', 19 questions\n');
    expect(summary).not.toContain(', 20 questions');
  });

  it('writes score, categories and highlights only when present', () => {
    const date = new Date(2026, 11, 15, 9).getTime();
    const summary = historySummary(
      [
        entry({ date, averageScore: 72, categories: ['behavioral'], highlights: 'Good STAR use' }),
        entry({ date, type: 'chat', questionsCount: 2 }),
      ],
      'en-US',
    );
    expect(summary).toBe(
      'Interview Practice History (2 total sessions):\n\n' +
        '- 12/15/26: mock session, 3 questions, avg score: 72/100 [behavioral] — Good STAR use\n' +
        '- 12/15/26: chat session, 2 questions\n',
    );
    expect(studyPlanPrompt(summary)).toContain(`create a personalized study plan.\n\n${summary}\n\nGenerate a focused study plan with:`);
  });
});

describe('highlights', () => {
  it.each([
    [
      'a mock note stored with its Markdown reads as plain text',
      'mock',
      '## **Overall Assessment:** clear _STAR_ answers',
      'Overall Assessment: clear STAR answers',
    ],
    ['a plain mock note is kept', 'mock', 'Good STAR use', 'Good STAR use'],
    ["a chat note is the user's question as typed", 'chat', 'What is a C++ *pointer*?', 'What is a C++ *pointer*?'],
    ['a note that is not text is none', 'mock', 42, ''],
  ])('%s', (_label, type, highlights, shown) => {
    expect(highlightOf(entry({ type, highlights: highlights as string }))).toBe(shown);
  });
});
