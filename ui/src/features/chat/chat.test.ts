import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../platform/bridge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../platform/bridge')>();
  return { ...actual, invoke: vi.fn() };
});
vi.mock('../../app/account', () => ({ getSession: vi.fn() }));
vi.mock('../../app/relay', () => ({ askAccountRelay: vi.fn() }));

import type { Session } from '@supabase/supabase-js';
import { invoke } from '../../platform/bridge';
import { getSession } from '../../app/account';
import { COACH_PROMPT, NO_KEYS_NOTICE } from '../../app/ask';
import { askAccountRelay } from '../../app/relay';
import { answerLikeTheCore, TEST_IMAGE as IMAGE } from '../../lib/testing/fakes';
import { canSend, hasCodeBlock, sendQuestion, translateCode, translatePrompt } from './chat';
import { capturedImage } from '../../app/capture';
import { resumeText } from '../../app/documentStore';
import { defaultSettings, settings } from '../../app/settings';
import { addMessage, clearMessages, isStreaming, messages } from '../../app/chat';

const invokeMock = vi.mocked(invoke);
const getSessionMock = vi.mocked(getSession);
const relayMock = vi.mocked(askAccountRelay);

/** The core: answers "send_message" with fragments (or a failure) and "capture_screen" with an image. */
const fakeCore = (options?: Parameters<typeof answerLikeTheCore>[1]) => answerLikeTheCore(invokeMock, options);

const sendCalls = () =>
  invokeMock.mock.calls.filter(([name]) => name === 'send_message').map(([, args]) => args as Record<string, unknown>);
const contents = () => get(messages).map((m) => [m.role, m.content]);

beforeEach(() => {
  invokeMock.mockReset();
  getSessionMock.mockReset();
  relayMock.mockReset();
  clearMessages();
  capturedImage.set(null);
  isStreaming.set(false);
  resumeText.set(null);
  settings.set({ ...defaultSettings(), anthropicKey: 'sk-ant-test' });
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('sending a typed question', () => {
  it.each([
    ['blank text without an image', '  \n ', null, false, false],
    ['text while an answer streams', 'Hi', null, true, false],
    ['an image while an answer streams', '', IMAGE, true, false],
    ['text', 'Hi', null, false, true],
    ['an image alone', '', IMAGE, false, true],
  ])('%s: may send = %s', (_label, input, image, streaming, expected) => {
    expect(canSend(input, image, streaming)).toBe(expected);
  });

  it('sends nothing for blank input or while streaming', async () => {
    fakeCore();
    const clearInput = vi.fn();
    expect(await sendQuestion('   ', { clearInput })).toBe(false);
    isStreaming.set(true);
    expect(await sendQuestion('Why us?', { clearInput })).toBe(false);
    expect(get(messages)).toEqual([]);
    expect(invokeMock).not.toHaveBeenCalled();
    expect(clearInput).not.toHaveBeenCalled();
  });

  it('streams the answer to the trimmed question with the own key', async () => {
    fakeCore();
    let streamingWhileCalled = false;
    const clearInput = vi.fn();
    const scroll = vi.fn(() => (streamingWhileCalled ||= get(isStreaming)));
    await sendQuestion('  Tell me about a conflict.  ', { clearInput, scroll });
    expect(contents()).toEqual([
      ['user', 'Tell me about a conflict.'],
      ['assistant', 'Use STAR.'],
    ]);
    expect(sendCalls()[0]).toMatchObject({ message: 'Tell me about a conflict.', screenshot: null });
    expect(clearInput).toHaveBeenCalledOnce();
    expect(scroll).toHaveBeenCalledTimes(3); // after each fragment, then at the end
    expect(streamingWhileCalled).toBe(true);
    expect(get(isStreaming)).toBe(false);
    expect(relayMock).not.toHaveBeenCalled();
  });

  it('sends the earlier turns with a follow-up, and nothing of a cleared chat', async () => {
    fakeCore();
    await sendQuestion('Tell me about a conflict.');
    await sendQuestion('And a shorter version?');
    expect(sendCalls()[0]).not.toHaveProperty('history');
    expect(sendCalls()[1].history).toEqual([
      { role: 'user', content: 'Tell me about a conflict.' },
      { role: 'assistant', content: 'Use STAR.' },
    ]);
    clearMessages();
    await sendQuestion('Why us?');
    expect(sendCalls()[2]).not.toHaveProperty('history');
  });

  it('sends an attached image alone as "Analyze this screenshot" and detaches it', async () => {
    fakeCore();
    capturedImage.set(IMAGE);
    await sendQuestion('');
    expect(get(messages)[0]).toMatchObject({ role: 'user', content: 'Analyze this screenshot', screenshot: IMAGE });
    expect(sendCalls()[0]).toMatchObject({ message: 'Analyze this screenshot', screenshot: IMAGE });
    expect(get(capturedImage)).toBeNull();
  });

  it.each([
    ['the core text', new Error('Anthropic API error (401): invalid x-api-key'), 'Error: Anthropic API error (401): invalid x-api-key'],
    ['no text at all', new Error(''), 'Error: Failed to get response'],
  ])('shows a provider failure with %s in place of the partial answer', async (_label, failure, expected) => {
    fakeCore({ fragments: ['Partial'], failure });
    await sendQuestion('Why us?');
    expect(contents()).toEqual([
      ['user', 'Why us?'],
      ['assistant', expected],
    ]);
    expect(get(messages)[1].failed).toBe(true);
    expect(get(isStreaming)).toBe(false);
  });

  it('without keys or session shows the sign-in notice and calls nothing', async () => {
    settings.set(defaultSettings());
    getSessionMock.mockResolvedValue(null);
    await sendQuestion('Why us?');
    expect(contents()).toEqual([
      ['user', 'Why us?'],
      ['assistant', NO_KEYS_NOTICE],
    ]);
    expect(sendCalls()).toEqual([]);
    expect(relayMock).not.toHaveBeenCalled();
    expect(get(isStreaming)).toBe(false);
  });

  it('without keys asks the account relay, with the resume and without the image', async () => {
    settings.set(defaultSettings());
    resumeText.set('Jane Doe, 6 years of Go');
    capturedImage.set(IMAGE);
    getSessionMock.mockResolvedValue({ access_token: 'user-jwt' } as Session);
    relayMock.mockImplementation(async (_p, _s, onToken) => {
      onToken('Relay ');
      onToken('answer');
      return 'Relay answer';
    });
    await sendQuestion('Why Go?');
    expect(relayMock).toHaveBeenCalledWith(
      'Why Go?',
      `${COACH_PROMPT}\n\nUser's resume:\nJane Doe, 6 years of Go`,
      expect.any(Function),
      'user-jwt',
      { enableSearch: false, feature: 'chat', signal: expect.any(AbortSignal) },
    );
    expect(contents()).toEqual([
      ['user', 'Why Go?'],
      ['assistant', 'Relay answer'],
    ]);
    expect(get(capturedImage)).toBeNull();
    expect(sendCalls()).toEqual([]);
  });

  it('without a resume the relay gets the bare coaching prompt, and a failure its fallback', async () => {
    settings.set(defaultSettings());
    getSessionMock.mockResolvedValue({ access_token: 'user-jwt' } as Session);
    relayMock.mockRejectedValue(new Error(''));
    await sendQuestion('Why Go?');
    expect(relayMock.mock.calls[0][1]).toBe(COACH_PROMPT);
    expect(contents()[1]).toEqual(['assistant', 'Error: Failed to get response']);
    expect(get(isStreaming)).toBe(false);
  });
});

describe('translate code', () => {
  const answer = 'Use a hash map:\n```js\nconst seen = new Map();\n```\nThen:\n```\nreturn seen;\n```';

  it.each([
    ['a fenced block', 'x\n```py\nprint(1)\n```', true],
    ['an inline fence on one line', 'run ```ls``` now', true],
    ['an unclosed fence', 'x\n```py\nprint(1)', false],
    ['inline code only', 'call `foo()`', false],
  ])('%s offers translation: %s', (_label, text, expected) => {
    expect(hasCodeBlock(text)).toBe(expected);
  });

  it('sends the prompt followed by the answer’s fenced blocks', () => {
    expect(translatePrompt('Rust', answer)).toBe(
      'Please rewrite the code in your previous response using Rust. Keep the same logic and approach but adapt to Rust idioms and best practices. Only output the code with a brief explanation.' +
        '\n\n```js\nconst seen = new Map();\n```\n\n```\nreturn seen;\n```',
    );
  });

  it('asks for the translation as a new question', async () => {
    fakeCore({ fragments: ['fn main() {}'] });
    const source = addMessage('assistant', answer);
    await translateCode(source, 'Rust');
    expect(contents().slice(1)).toEqual([
      ['user', 'Convert code to Rust'],
      ['assistant', 'fn main() {}'],
    ]);
    expect(sendCalls()[0]).toMatchObject({ message: translatePrompt('Rust', answer), screenshot: null });
  });

  it('does nothing while an answer streams, and falls back to "Failed to translate"', async () => {
    const source = addMessage('assistant', answer);
    isStreaming.set(true);
    expect(await translateCode(source, 'Go')).toBe(false);
    expect(get(messages)).toHaveLength(1);

    isStreaming.set(false);
    fakeCore({ fragments: [], failure: new Error('') });
    await translateCode(source, 'Go');
    expect(contents().at(-1)).toEqual(['assistant', 'Error: Failed to translate']);
  });
});
