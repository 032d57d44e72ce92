import { describe, expect, it } from 'vitest';
import { conversationHistory, HISTORY_MAX_CHARS, liveHistory, promptWithHistory, type HistoryMessage } from './conversation';

const q = (content: string): HistoryMessage => ({ role: 'user', content });
const a = (content: string, failed = false): HistoryMessage => ({ role: 'assistant', content, failed });

describe('conversationHistory', () => {
  it.each([
    ['nothing before', [], []],
    ['a question and its answer', [q('Hi'), a('Hello')], [q('Hi'), a('Hello')].map(({ role, content }) => ({ role, content }))],
    [
      'failed and empty answers drop out, and the questions around them join',
      [q('one'), a('Error: Request failed: 500', true), q('two'), a('')],
      [{ role: 'user', content: 'one\ntwo' }],
    ],
    ['an answer before any question is left out', [a('Welcome'), q('one')], [{ role: 'user', content: 'one' }]],
  ])('%s', (_name, messages, expected) => {
    expect(conversationHistory(messages)).toEqual(expected);
  });

  it('keeps the newest 20 messages, oldest dropped first', () => {
    const messages: HistoryMessage[] = [];
    for (let i = 1; i <= 30; i++) messages.push(q(`q${i}`), a(`a${i}`));
    const turns = conversationHistory(messages);
    expect(turns).toHaveLength(20);
    expect(turns[0]).toEqual({ role: 'user', content: 'q21' });
    expect(turns[19]).toEqual({ role: 'assistant', content: 'a30' });
  });

  it('keeps at most 24,000 characters, and never starts with an answer', () => {
    const long = 'x'.repeat(10_000);
    const turns = conversationHistory([q('first'), a(long), q(long), a(long), q('last')]);
    // Two long messages and the last question fit; the third long one does not, and an answer cannot lead.
    expect(turns.map((t) => t.content.length)).toEqual([10_000, 10_000, 4]);
    expect(turns[0].role).toBe('user');
    expect(turns.reduce((n, t) => n + t.content.length, 0)).toBeLessThanOrEqual(HISTORY_MAX_CHARS);
  });
});

describe('liveHistory', () => {
  it('labels each speaker and keeps the answers given in between', () => {
    expect(
      liveHistory([
        { kind: 'line', speaker: 'interviewer', text: 'Tell me about yourself ' },
        { kind: 'line', speaker: 'user', text: 'Sure' },
        { kind: 'answer', text: 'Start with your current role.' },
        { kind: 'line', speaker: 'user', text: '  ' },
      ]),
    ).toEqual([
      { role: 'user', content: 'Interviewer: Tell me about yourself\nYou: Sure' },
      { role: 'assistant', content: 'Start with your current role.' },
    ]);
  });
});

describe('promptWithHistory', () => {
  it('writes the conversation out before the question, and leaves a lone question alone', () => {
    expect(promptWithHistory('Why?', [])).toBe('Why?');
    expect(
      promptWithHistory('Why?', [
        { role: 'user', content: 'Hi' },
        { role: 'assistant', content: 'Hello' },
      ]),
    ).toBe('Conversation so far:\n\nUser: Hi\n\nAssistant: Hello\n\nNow answer:\nWhy?');
  });
});
