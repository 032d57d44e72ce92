import { describe, expect, it } from 'vitest';
import { chatHistoryEntry, clip, mockHistoryEntry } from './practice';

describe('entries the mock interview and the chat leave', () => {
  it('a finished mock interview', () => {
    const long = 'x'.repeat(200);
    const made = mockHistoryEntry({
      id: 's1',
      type: 'technical',
      endTime: 1_760_000_000_000,
      questions: [{}, {}, {}],
      overallScore: 78,
      summary: `\n  \n---\n  ## **Overall Assessment** ${long}\nSecond line`,
    });
    expect(made).toEqual({
      id: 's1',
      type: 'mock',
      date: 1_760_000_000_000,
      questionsCount: 3,
      averageScore: 78,
      categories: ['technical'],
      highlights: `Overall Assessment ${long}`.slice(0, 120),
    });
  });

  it('a chat: its user messages, its first question, no score; nothing when no answer came', () => {
    const question = `Why this company? ${'🙂'.repeat(150)}`;
    const chat = [
      { role: 'user', content: question },
      { role: 'assistant', content: 'Because…' },
      { role: 'user', content: 'And then?' },
      { role: 'assistant', content: 'Error: offline', failed: true },
    ];
    const made = chatHistoryEntry(chat, 'c1', 42);
    expect(made).toEqual({
      id: 'c1',
      type: 'chat',
      date: 42,
      questionsCount: 2,
      averageScore: null,
      categories: ['chat'],
      highlights: clip(question),
    });
    expect(Array.from(made!.highlights!)).toHaveLength(120);
    expect(made!.highlights!.endsWith('🙂')).toBe(true);
    // A chat that listened to a call keeps what was said.
    expect(chatHistoryEntry(chat, 'c1', 42, 'Interviewer: Why us?\nYou: Well')?.transcript).toBe('Interviewer: Why us?\nYou: Well');

    expect(
      chatHistoryEntry(
        [
          { role: 'user', content: 'Hi' },
          { role: 'assistant', content: 'Error: x', failed: true },
        ],
        'c2',
        1,
      ),
    ).toBeNull();
    expect(
      chatHistoryEntry(
        [
          { role: 'user', content: 'Hi' },
          { role: 'assistant', content: '' },
        ],
        'c3',
        1,
      ),
    ).toBeNull();
    expect(chatHistoryEntry([], 'c4', 1)).toBeNull();
  });
});
