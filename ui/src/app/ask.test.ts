import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../lib/ai', () => ({ sendMessage: vi.fn(), sendMessageWithSearch: vi.fn(), sendStandalonePrompt: vi.fn() }));
vi.mock('./relay', () => ({ askAccountRelay: vi.fn() }));
vi.mock('./account', () => ({ getSession: vi.fn() }));
vi.mock('../platform/bridge', () => ({ invoke: vi.fn() }));

import type { Session } from '@supabase/supabase-js';
import { sendMessage, sendMessageWithSearch, sendStandalonePrompt } from '../lib/ai';
import type { TokenHandler } from '../lib/stream';
import { invoke } from '../platform/bridge';
import { getSession } from './account';
import { ask, coachPrompt, NO_KEYS_NOTICE, NoProviderError, RELAY_NO_IMAGE, type AskRequest } from './ask';
import { resumeText } from './documentStore';
import { askAccountRelay } from './relay';
import { defaultSettings, settings } from './settings';

const IMAGE = 'iVBORw0KGgo=';
const RESUME = 'Jane Doe, 6 years of Go';
const TOKEN = 'user-jwt';

// Every provider answers the same two fragments, so the table only says who was asked, and how.
const answering = async (...args: unknown[]) => {
  const onToken = args.find((a) => typeof a === 'function') as TokenHandler;
  onToken('An ');
  onToken('answer');
  return 'An answer';
};
const providers = { sendMessage, sendMessageWithSearch, sendStandalonePrompt, askAccountRelay };

beforeEach(() => {
  for (const p of Object.values(providers)) vi.mocked(p).mockImplementation(answering);
  resumeText.set(RESUME);
  vi.mocked(invoke).mockResolvedValue(null);
});

afterEach(() => {
  vi.resetAllMocks();
});

// Whose key: one in this window's settings, one only the core holds (saved by the other window),
// the local model server chosen (no key at all), or none.
type Key = 'anthropicKey' | 'openaiKey' | 'geminiKey' | 'core' | 'local' | null;
type Expected = [keyof typeof providers, ...unknown[]] | Error;
const relayOptions = (feature: string, enableSearch = false) => ({ enableSearch, feature, signal: undefined });
const fn = expect.any(Function);
const TURNS = [
  { role: 'user' as const, content: 'Hi' },
  { role: 'assistant' as const, content: 'Hello' },
];

describe('ask() chooses who answers', () => {
  it.each<[string, Key, string | null, Omit<AskRequest, 'onToken'>, Expected]>([
    [
      'an own key: the core coaches',
      'anthropicKey',
      null,
      { prompt: 'q', feature: 'chat' },
      ['sendMessage', 'q', null, fn, undefined, undefined],
    ],
    [
      'an own key with a screenshot',
      'openaiKey',
      null,
      { prompt: 'q', screenshot: IMAGE, feature: 'chat' },
      ['sendMessage', 'q', IMAGE, fn, undefined, undefined],
    ],
    [
      'an own key, searching',
      'geminiKey',
      null,
      { prompt: 'q', search: true, feature: 'research' },
      ['sendMessageWithSearch', 'q', null, fn, undefined],
    ],
    [
      'an own key with instructions',
      'anthropicKey',
      null,
      { prompt: 'q', system: 'S', feature: 'jobs' },
      ['sendStandalonePrompt', 'q', 'S', fn, undefined],
    ],
    [
      'an own key before a session',
      'openaiKey',
      TOKEN,
      { prompt: 'q', feature: 'chat' },
      ['sendMessage', 'q', null, fn, undefined, undefined],
    ],
    [
      'a key the other window saved, before a session',
      'core',
      TOKEN,
      { prompt: 'q', feature: 'chat' },
      ['sendMessage', 'q', null, fn, undefined, undefined],
    ],
    [
      'an own key with earlier turns: the core gets them',
      'anthropicKey',
      null,
      { prompt: 'q', feature: 'chat', history: TURNS },
      ['sendMessage', 'q', null, fn, undefined, TURNS],
    ],
    [
      'a session with earlier turns: the relay reads them in the prompt',
      null,
      TOKEN,
      { prompt: 'q', feature: 'chat', history: TURNS },
      [
        'askAccountRelay',
        'Conversation so far:\n\nUser: Hi\n\nAssistant: Hello\n\nNow answer:\nq',
        coachPrompt(RESUME),
        fn,
        TOKEN,
        relayOptions('chat'),
      ],
    ],
    [
      'a session: the relay coaches with the resume',
      null,
      TOKEN,
      { prompt: 'q', feature: 'debrief' },
      ['askAccountRelay', 'q', coachPrompt(RESUME), fn, TOKEN, relayOptions('debrief')],
    ],
    [
      'a session with instructions',
      null,
      TOKEN,
      { prompt: 'q', system: 'S', feature: 'letters' },
      ['askAccountRelay', 'q', 'S', fn, TOKEN, relayOptions('letters')],
    ],
    [
      'a session, searching',
      null,
      TOKEN,
      { prompt: 'q', search: true, feature: 'research' },
      ['askAccountRelay', 'q', coachPrompt(RESUME), fn, TOKEN, relayOptions('research', true)],
    ],
    [
      'a session: a screenshot stays behind',
      null,
      TOKEN,
      { prompt: 'q', screenshot: IMAGE, feature: 'chat' },
      ['askAccountRelay', 'q', coachPrompt(RESUME), fn, TOKEN, relayOptions('chat')],
    ],
    [
      'a session, for a screen analysis',
      null,
      TOKEN,
      { prompt: 'q', screenshot: IMAGE, imageRequired: true, feature: 'chat' },
      new Error(RELAY_NO_IMAGE),
    ],
    [
      'the local model server, for a screen analysis before a session',
      'local',
      TOKEN,
      { prompt: 'q', screenshot: IMAGE, imageRequired: true, feature: 'chat' },
      ['sendMessage', 'q', IMAGE, fn, undefined, undefined],
    ],
    ['neither', null, null, { prompt: 'q', feature: 'chat' }, new NoProviderError()],
    ['a session without a token', null, '', { prompt: 'q', feature: 'chat' }, new NoProviderError()],
  ])('%s', async (_label, key, token, request, expected) => {
    if (key === 'local') settings.set({ ...defaultSettings(), selectedModel: 'local', localModel: 'llama3.2' });
    else settings.set(key && key !== 'core' ? { ...defaultSettings(), [key]: 'k-123' } : defaultSettings());
    if (key === 'core') vi.mocked(invoke).mockResolvedValue({ ...defaultSettings(), geminiKey: 'k-123' });
    vi.mocked(getSession).mockResolvedValue(token === null ? null : ({ access_token: token } as Session));
    const fragments: string[] = [];
    const asking = ask({ ...request, onToken: (f) => fragments.push(f) } as AskRequest);
    const asked = () => Object.entries(providers).flatMap(([name, p]) => (vi.mocked(p).mock.calls.length ? [name] : []));

    if (expected instanceof Error) {
      await expect(asking).rejects.toThrow(expected.message);
      expect(asked()).toEqual([]);
      expect(fragments).toEqual([]);
      return;
    }
    await expect(asking).resolves.toBe('An answer');
    const [name, ...args] = expected;
    expect(asked()).toEqual([name]);
    expect(vi.mocked(providers[name])).toHaveBeenCalledExactlyOnceWith(...args);
    expect(fragments).toEqual(['An ', 'answer']);
    // The core is asked only without a key in this window, the account only without a key at all.
    expect(vi.mocked(invoke).mock.calls.length).toBe(key && key !== 'core' ? 0 : 1);
    expect(vi.mocked(getSession).mock.calls.length).toBe(key ? 0 : 1);
  });

  it('tells the user how to get answers when nobody can give them', async () => {
    settings.set(defaultSettings());
    vi.mocked(getSession).mockResolvedValue(null);
    await expect(ask({ prompt: 'q', feature: 'chat', onToken: () => {} })).rejects.toMatchObject({
      name: 'NoProviderError',
      message: NO_KEYS_NOTICE,
    });
  });
});

describe('cancelling', () => {
  it('ends the call at once and lets no later fragment through', async () => {
    settings.set({ ...defaultSettings(), anthropicKey: 'k' });
    let send: TokenHandler = () => {};
    let finish: (text: string) => void = () => {};
    vi.mocked(sendMessage).mockImplementation((_m, _s, onToken) => {
      send = onToken;
      return new Promise((resolve) => (finish = resolve));
    });
    const stop = new AbortController();
    const fragments: string[] = [];
    const asking = ask({ prompt: 'q', feature: 'chat', onToken: (f) => fragments.push(f), signal: stop.signal });
    await vi.waitFor(() => expect(sendMessage).toHaveBeenCalled());
    send('Kept');
    stop.abort();
    await expect(asking).rejects.toMatchObject({ name: 'AbortError' });
    send(' dropped');
    finish('Kept dropped');
    expect(fragments).toEqual(['Kept']);
  });

  it('asks nobody with a signal already cancelled', async () => {
    settings.set({ ...defaultSettings(), anthropicKey: 'k' });
    await expect(ask({ prompt: 'q', feature: 'chat', onToken: () => {}, signal: AbortSignal.abort() })).rejects.toMatchObject({
      name: 'AbortError',
    });
    expect(sendMessage).not.toHaveBeenCalled();
  });

  it('hands the signal to the core call, which stops its channel', async () => {
    settings.set({ ...defaultSettings(), anthropicKey: 'k' });
    const stop = new AbortController();
    await ask({ prompt: 'q', feature: 'chat', onToken: () => {}, signal: stop.signal });
    expect(vi.mocked(sendMessage).mock.calls[0][3]).toBe(stop.signal);
  });

  it('hands the signal to the relay, which ends its own transfer', async () => {
    settings.set(defaultSettings());
    vi.mocked(getSession).mockResolvedValue({ access_token: TOKEN } as Session);
    const stop = new AbortController();
    await ask({ prompt: 'q', feature: 'chat', onToken: () => {}, signal: stop.signal });
    expect(vi.mocked(askAccountRelay).mock.calls[0][4]?.signal).toBe(stop.signal);
  });
});
