import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../../lib/memoryStorage';

type Reply = { text: string } | { error: string };
const pending: { message: string; resolve: (r: Reply) => void }[] = [];

// The model answers when the test says so, so a reply can arrive late; the
// fragments it sends before that are `early`.
const early: string[] = [];
vi.mock('../../lib/ai', () => ({
  sendMessage: (message: string, _shot: unknown, onToken: (t: string) => void) =>
    new Promise<string>((resolve, reject) => {
      for (const part of early.splice(0)) onToken(part);
      pending.push({
        message,
        resolve: (r) => {
          if ('error' in r) return reject(new Error(r.error));
          for (const part of r.text.match(/.{1,5}/gs) ?? []) onToken(part);
          resolve(r.text);
        },
      });
    }),
}));

const { defaultSettings, settings } = await import('../../app/settings');
const { backToChat, nextQuestion, startSession, stopMock, submitAnswer } = await import('./session');
const { currentSession, isAIThinking, mockActive, questionCount } = await import('./store');
const { sessions: history } = await import('../../app/practice');

/** Answers the oldest waiting request. */
async function answer(reply: Reply): Promise<string> {
  const next = pending.shift();
  if (!next) throw new Error('no request is waiting');
  next.resolve(reply);
  await new Promise((r) => setTimeout(r, 0));
  return next.message;
}

let storage: Storage;
beforeEach(() => {
  storage = memoryStorage();
  vi.stubGlobal('localStorage', storage);
  // With a key of the user's own, every question reaches the core's commands.
  settings.set({ ...defaultSettings(), anthropicKey: 'sk-ant-test' });
  pending.length = 0;
  currentSession.set(null);
  isAIThinking.set(false);
  questionCount.set(3);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('a mock interview', () => {
  it('runs three questions to a stored summary and a history entry', async () => {
    const started = startSession('behavioral');
    expect(get(isAIThinking)).toBe(true);
    expect(await answer({ text: '  Tell me about a conflict.  ' })).toContain('Ask ONE Behavioral interview question.');
    await started;
    expect(get(currentSession)!.questions[0].question).toBe('Tell me about a conflict.');

    const scores = ['SCORE: 70\nGood', null, 'SCORE: 85'];
    for (let i = 0; i < 3; i++) {
      const grown: string[] = [];
      const evaluation = submitAnswer(`  answer ${i}  `, (t) => grown.push(t));
      const reply = scores[i];
      const prompt = await answer(reply === null ? { error: 'overloaded' } : { text: reply });
      expect(prompt).toContain(`Candidate's Answer: answer ${i}\n`);
      expect(await evaluation).toEqual(
        reply === null ? { feedback: 'Error: overloaded', score: null } : { feedback: reply, score: reply === scores[0] ? 70 : 85 },
      );
      if (reply) expect(grown.at(-1)).toBe(reply);
      const next = nextQuestion();
      if (i < 2) {
        expect(await answer({ text: `Question ${i + 2}?` })).toContain('Do NOT repeat these previous questions:');
      } else {
        expect(await answer({ text: 'Overall: steady.\nMore' })).toContain('Average Score: 52/100');
      }
      await next;
    }

    const done = get(currentSession)!;
    expect(done).toMatchObject({ isActive: false, overallScore: 52, summary: 'Overall: steady.\nMore' });
    expect(done.questions.map((q) => [q.answer, q.score])).toEqual([
      ['answer 0', 70],
      ['answer 1', 0],
      ['answer 2', 85],
    ]);
    expect(get(isAIThinking)).toBe(false);
    expect(JSON.parse(storage.getItem('corvane_mock_sessions')!)).toEqual([done]);
    expect(JSON.parse(storage.getItem('corvane_history')!)).toEqual([
      {
        id: done.id,
        type: 'mock',
        date: done.endTime,
        questionsCount: 3,
        averageScore: 52,
        categories: ['behavioral'],
        highlights: 'Overall: steady.',
      },
    ]);
    expect(get(history)).toHaveLength(1);
  });

  it('a late reply of a session the user left lands nowhere', async () => {
    mockActive.set(true);
    const old = startSession('technical');
    backToChat();
    expect(get(mockActive)).toBe(false);
    expect(get(isAIThinking)).toBe(false);

    const fresh = startSession('mixed');
    await answer({ text: 'Old question' });
    await old;
    // The new session is still waiting for its own question.
    expect(get(currentSession)!.questions).toEqual([]);
    expect(get(isAIThinking)).toBe(true);
    await answer({ text: 'New question' });
    await fresh;
    expect(get(currentSession)!.questions.map((q) => q.question)).toEqual(['New question']);
  });

  it('a stored list that cannot be read is left alone and the session is not stored', async () => {
    storage.setItem('corvane_mock_sessions', '{broken');
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    questionCount.set(1);
    const started = startSession('behavioral');
    await answer({ text: 'Q?' });
    await started;
    const evaluation = submitAnswer('A');
    await answer({ text: 'SCORE: 90' });
    await evaluation;
    const finish = nextQuestion();
    await answer({ error: '' });
    await finish;
    expect(get(currentSession)).toMatchObject({ isActive: false, overallScore: 90, summary: 'Error generating summary: Unknown error' });
    expect(storage.getItem('corvane_mock_sessions')).toBe('{broken');
    expect(log).toHaveBeenCalledWith('Failed to save mock session:', expect.anything());
    // The history still learns of it.
    expect(JSON.parse(storage.getItem('corvane_history')!)[0]).toMatchObject({ type: 'mock', averageScore: 90 });
  });

  it('a stopped evaluation is what had arrived, and the interview goes on', async () => {
    const started = startSession('behavioral');
    await answer({ text: 'Q?' });
    await started;
    early.push('SCORE: 6', '0/100. Clear but');
    const shown: string[] = [];
    const evaluating = submitAnswer('I listened first.', (t) => shown.push(t));
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    stopMock();
    expect(await evaluating).toEqual({ feedback: 'SCORE: 60/100. Clear but', score: 60 });
    expect(get(isAIThinking)).toBe(false);
    expect(get(currentSession)!.questions[0]).toMatchObject({ answer: 'I listened first.', score: 60 });
  });

  it('an empty answer or a busy model sends nothing', async () => {
    const started = startSession('behavioral');
    expect(await submitAnswer('hello')).toBeNull();
    await answer({ text: 'Q?' });
    await started;
    expect(await submitAnswer('   ')).toBeNull();
    expect(pending).toHaveLength(0);
  });
});
