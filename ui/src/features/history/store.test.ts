import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../../lib/memoryStorage';
import { nextFrame } from '../../lib/testing/fakes';

let planToken: ((t: string) => void) | null = null;
let finishPlan: (() => void) | null = null;
vi.mock('../../app/ask', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../app/ask')>()),
  ask: ({ onToken }: { onToken: (t: string) => void }) =>
    new Promise<string>((resolve) => {
      planToken = onToken;
      finishPlan = () => resolve('');
    }),
}));

const { addMessage, isStreaming, messages } = await import('../../app/chat');
const { recordPracticeSession } = await import('../../app/practice');
const { clearChat, clearHistory, generateStudyPlan, isGeneratingPlan, recordChat, sessions, studyPlan, trackChatInHistory } =
  await import('./store');

let storage: Storage;
beforeEach(() => {
  storage = memoryStorage();
  vi.stubGlobal('localStorage', storage);
  sessions.load();
  messages.set([]);
});
afterEach(() => vi.unstubAllGlobals());

const stored = () => JSON.parse(storage.getItem('corvane_history') ?? '[]');

describe('the chat in the history', () => {
  it('"Clear chat" records an answered chat once, however often the window then closes', () => {
    addMessage('user', 'What is a closure?');
    addMessage('assistant', 'A function with its scope.');
    addMessage('user', 'Example?');
    addMessage('assistant', 'Error: offline').failed = true;
    recordChat(); // pagehide
    recordChat(); // beforeunload
    clearChat();
    expect(get(messages)).toEqual([]);
    expect(stored()).toMatchObject([
      { type: 'chat', questionsCount: 2, averageScore: null, categories: ['chat'], highlights: 'What is a closure?' },
    ]);
    clearChat();
    expect(stored()).toHaveLength(1);
  });

  it('keeps the entry of a running chat up to date after each answer and when the window goes', () => {
    vi.stubGlobal('window', new EventTarget());
    const stop = trackChatInHistory();
    const ask = (question: string, answer: string) => {
      addMessage('user', question);
      addMessage('assistant', '');
      isStreaming.set(true);
      messages.update((list) => [...list.slice(0, -1), { ...list[list.length - 1], content: answer }]);
      isStreaming.set(false);
    };
    ask('First?', 'One.');
    expect(stored()).toMatchObject([{ type: 'chat', questionsCount: 1, highlights: 'First?' }]);
    ask('Second?', 'Two.');
    addMessage('user', 'Third, not yet answered?');
    window.dispatchEvent(new Event('pagehide'));
    expect(stored()).toHaveLength(1);
    expect(stored()[0]).toMatchObject({ questionsCount: 3, highlights: 'First?' });

    clearChat();
    ask('A new chat?', 'Yes.');
    expect(stored().map((e: { questionsCount: number }) => e.questionsCount)).toEqual([1, 3]);
    stop();
    ask('Untracked?', 'Nothing recorded.');
    expect(stored()).toHaveLength(2);
  });

  it('a chat whose questions got no answer leaves nothing', () => {
    addMessage('user', 'Hello?');
    addMessage('assistant', '');
    clearChat();
    expect(stored()).toEqual([]);
  });

  it('keeps the newest hundred entries, and what another window added', () => {
    storage.setItem('corvane_history', JSON.stringify(Array.from({ length: 100 }, (_, i) => ({ id: `old${i}`, type: 'chat', date: i }))));
    recordPracticeSession({ id: 'new', type: 'mock', date: 1, questionsCount: 3, averageScore: 0, categories: [] });
    const list = stored();
    expect(list).toHaveLength(100);
    expect(list[0].id).toBe('new');
    expect(list.at(-1).id).toBe('old98');
  });
});

describe('study plan', () => {
  it('streams into the plan; "Clear All" empties list and plan and silences the stream', async () => {
    recordPracticeSession({ id: 'a', type: 'mock', date: Date.now(), questionsCount: 3, averageScore: 70, categories: [] });
    const run = generateStudyPlan();
    expect(get(isGeneratingPlan)).toBe(true);
    planToken!('## Plan');
    planToken!(' day one');
    await nextFrame();
    expect(get(studyPlan)).toBe('## Plan day one');
    clearHistory();
    planToken!(' late');
    finishPlan!();
    await run;
    expect(get(studyPlan)).toBe('');
    expect(get(isGeneratingPlan)).toBe(false);
    expect(get(sessions)).toEqual([]);
    expect(storage.getItem('corvane_history')).toBeNull();
  });
});
