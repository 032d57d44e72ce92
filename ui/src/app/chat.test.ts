import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../platform/bridge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../platform/bridge')>();
  return { ...actual, invoke: vi.fn() };
});

vi.mock('../lib/ai', () => ({ sendMessage: vi.fn(), sendMessageWithSearch: vi.fn(), sendStandalonePrompt: vi.fn() }));
vi.mock('./account', () => ({
  getSession: async () => ({ access_token: 'user-jwt' }),
  accountConfig: async () => ({ url: 'http://127.0.0.1:9', anonKey: 'anon' }),
}));

import { sendMessage } from '../lib/ai';
import { invoke } from '../platform/bridge';
import { addMessage, answerQuestion, clearMessages, isStreaming, messages, stopAnswer, updateLastAssistant } from './chat';
import { RELAY_IDLE_FAILURE } from './relay';
import { defaultSettings, settings } from './settings';

const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  invokeMock.mockReset();
  clearMessages();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('chat messages', () => {
  it('keeps the newest 200 messages', () => {
    for (let i = 1; i <= 201; i++) addMessage('user', `m${i}`);
    const list = get(messages);
    expect(list).toHaveLength(200);
    expect(list[0].content).toBe('m2');
    expect(list[199].content).toBe('m201');
  });

  it('stores a screenshot of up to 500,000 characters and drops a longer one with a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const kept = addMessage('user', 'a', 'x'.repeat(500_000));
    const dropped = addMessage('user', 'b', 'x'.repeat(500_001));
    expect(kept.screenshot).toHaveLength(500_000);
    expect(dropped.screenshot).toBeUndefined();
    expect(get(messages).map((m) => m.content)).toEqual(['a', 'b']);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[Corvane] Screenshot too large (500001 chars), skipping to prevent memory bloat');
  });

  it('gives each message a fresh version-4 UUID and the time it was added', () => {
    const before = Date.now();
    const a = addMessage('user', 'q');
    const b = addMessage('assistant', '');
    expect(a.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(a.id).not.toBe(b.id);
    expect(a.timestamp).toBeGreaterThanOrEqual(before);
    expect(b).not.toHaveProperty('screenshot');
  });

  it('updates only a trailing assistant message', () => {
    updateLastAssistant('into nothing');
    expect(get(messages)).toEqual([]);

    addMessage('assistant', 'old answer');
    addMessage('user', 'question');
    const before = get(messages);
    updateLastAssistant('changed');
    expect(get(messages)).toEqual(before);

    addMessage('assistant', '');
    updateLastAssistant('partial');
    updateLastAssistant('partial answer');
    expect(get(messages).map((m) => m.content)).toEqual(['old answer', 'question', 'partial answer']);
  });
});

describe('a failed or stopped answer', () => {
  it('is marked on the message and cleared when the text is replaced', () => {
    addMessage('assistant', '');
    updateLastAssistant('Error: Invalid API key', 'failed');
    expect(get(messages)[0]).toMatchObject({ content: 'Error: Invalid API key', failed: true });
    updateLastAssistant('Half an answer', 'stopped');
    expect(get(messages)[0]).toMatchObject({ content: 'Half an answer', stopped: true });
    expect(get(messages)[0]).not.toHaveProperty('failed');
    updateLastAssistant('A real answer');
    expect(get(messages)[0]).not.toHaveProperty('failed');
    expect(get(messages)[0]).not.toHaveProperty('stopped');
  });
});

describe('stopping the answer', () => {
  it('keeps what arrived, marks it stopped and frees the chat before the provider ends', async () => {
    settings.set({ ...defaultSettings(), anthropicKey: 'k' });
    let signal: AbortSignal | undefined;
    vi.mocked(sendMessage).mockImplementation((_m, _s, onToken, s) => {
      signal = s;
      onToken('Start with ');
      onToken('the constraints');
      return new Promise(() => {}); // a provider that never ends by itself
    });
    addMessage('user', 'q');
    const answering = answerQuestion('q', null);
    await vi.waitFor(() => expect(get(messages).at(-1)?.content).toBe('Start with '));
    expect(get(isStreaming)).toBe(true);
    stopAnswer();
    await answering;
    expect(signal?.aborted).toBe(true);
    expect(get(isStreaming)).toBe(false);
    expect(get(messages).at(-1)).toMatchObject({ role: 'assistant', content: 'Start with the constraints', stopped: true });
  });
});

describe('a relay that sends one line and then nothing', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('fails the answer after a minute of silence and frees the chat', async () => {
    vi.useFakeTimers();
    settings.set(defaultSettings());
    const line = `data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text: 'One line' }] } }] })}\n\n`;
    // A body that never ends and ignores the request's signal: only the relay's own deadline ends it.
    const body = new ReadableStream<Uint8Array>({ start: (c) => c.enqueue(new TextEncoder().encode(line)) });
    vi.stubGlobal('fetch', async () => new Response(body, { status: 200 }));
    addMessage('user', 'q');
    const answering = answerQuestion('q', null);
    await vi.advanceTimersByTimeAsync(59_000);
    expect(get(isStreaming)).toBe(true);
    expect(get(messages).at(-1)?.content).toBe('One line');
    await vi.advanceTimersByTimeAsync(1_000);
    await answering;
    expect(get(isStreaming)).toBe(false);
    expect(get(messages).at(-1)).toMatchObject({ content: `Error: ${RELAY_IDLE_FAILURE}`, failed: true });
    expect(RELAY_IDLE_FAILURE).toBe('Account relay failed: no answer for 60 seconds');
  });
});
