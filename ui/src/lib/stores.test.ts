import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../platform/bridge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../platform/bridge')>();
  return { ...actual, invoke: vi.fn() };
});

import { Channel, invoke } from '../platform/bridge';
import {
  activePanel,
  addMessage,
  capturedImage,
  captureScreenImage,
  clearMessages,
  defaultSettings,
  isCapturing,
  loadSettings,
  messages,
  saveSettings,
  sendMessage,
  sendMessageWithSearch,
  settings,
  streamAnswer,
  togglePanel,
  updateLastAssistant,
  whisperAvailable,
} from './stores';

const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  invokeMock.mockReset();
  clearMessages();
  settings.set(defaultSettings());
  whisperAvailable.set(false);
  capturedImage.set(null);
  activePanel.set(null);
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

describe('settings', () => {
  it('lays a record without hotkeys over the defaults', async () => {
    invokeMock.mockResolvedValueOnce({ anthropicKey: 'sk-ant-1', openaiKey: 'sk-2', selectedModel: 'gpt53' });
    await loadSettings();
    expect(invokeMock).toHaveBeenCalledWith('load_settings');
    expect(get(settings)).toEqual({ ...defaultSettings(), anthropicKey: 'sk-ant-1', openaiKey: 'sk-2', selectedModel: 'gpt53' });
    expect(get(whisperAvailable)).toBe(true);
  });

  it('takes returned hotkeys as a whole', async () => {
    const hotkeys = { toggleOverlay: 'Ctrl+1', captureScreen: 'Ctrl+2', toggleMic: 'Ctrl+3' };
    invokeMock.mockResolvedValueOnce({ ...defaultSettings(), hotkeys });
    await loadSettings();
    expect(get(settings).hotkeys).toEqual(hotkeys);
    expect(get(whisperAvailable)).toBe(false);
  });

  it('keeps the current values when loading fails or returns nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    settings.update((s) => ({ ...s, geminiKey: 'AIza-local' }));
    invokeMock.mockRejectedValueOnce(new Error('Failed to open store: denied'));
    await loadSettings();
    invokeMock.mockResolvedValueOnce(null);
    await loadSettings();
    expect(get(settings)).toEqual({ ...defaultSettings(), geminiKey: 'AIza-local' });
    expect(error).toHaveBeenCalledWith('Using default settings:', expect.any(Error));
  });

  it('saves the whole record and then follows its OpenAI key', async () => {
    settings.update((s) => ({ ...s, openaiKey: 'sk-x', selectedModel: 'gemini-flash' }));
    invokeMock.mockResolvedValueOnce(null);
    await saveSettings();
    expect(invokeMock).toHaveBeenCalledWith('save_settings', { settings: get(settings) });
    expect(get(whisperAvailable)).toBe(true);
  });

  it('passes a failed save on to the caller unchanged', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new Error('Failed to save store: disk full');
    settings.update((s) => ({ ...s, openaiKey: 'sk-x' }));
    invokeMock.mockRejectedValueOnce(failure);
    await expect(saveSettings()).rejects.toBe(failure);
    expect(error).toHaveBeenCalledWith('Failed to save settings:', failure);
    expect(get(whisperAvailable)).toBe(false);
  });
});

describe('screen capture', () => {
  it('attaches the captured image and is busy only while capturing', async () => {
    let busyDuringCall: boolean | undefined;
    invokeMock.mockImplementationOnce(async () => {
      busyDuringCall = get(isCapturing);
      return 'iVBORw0KGgo=';
    });
    await expect(captureScreenImage()).resolves.toBe('iVBORw0KGgo=');
    expect(invokeMock).toHaveBeenCalledWith('capture_screen', { monitorIndex: 0 });
    expect(busyDuringCall).toBe(true);
    expect(get(isCapturing)).toBe(false);
    expect(get(capturedImage)).toBe('iVBORw0KGgo=');
  });

  it('logs and passes on a failed capture', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    invokeMock.mockRejectedValueOnce(new Error('No monitors found'));
    await expect(captureScreenImage()).rejects.toThrow('No monitors found');
    expect(error).toHaveBeenCalledWith('Failed to capture screen:', expect.any(Error));
    expect(get(isCapturing)).toBe(false);
    expect(get(capturedImage)).toBeNull();
  });
});

describe('streaming wrappers', () => {
  it('hands each call a fresh channel whose fragments reach the handler in order', async () => {
    const channels: Channel<string>[] = [];
    invokeMock.mockImplementation(async (_name, args) => {
      const channel = (args as { onToken: Channel<string> }).onToken;
      channels.push(channel);
      channel.onmessage('Hel');
      channel.onmessage('lo');
      return 'Hello';
    });
    const received: string[] = [];
    await sendMessage('Tell me about yourself', undefined, (f) => received.push(f));
    await sendMessageWithSearch('Acme news', 'aW1n', () => {});
    expect(received).toEqual(['Hel', 'lo']);
    expect(invokeMock.mock.calls[0][0]).toBe('send_message');
    expect(invokeMock.mock.calls[0][1]).toMatchObject({ message: 'Tell me about yourself', screenshot: null });
    expect(invokeMock.mock.calls[1][0]).toBe('send_message_with_search');
    expect(invokeMock.mock.calls[1][1]).toMatchObject({ message: 'Acme news', screenshot: null });
    expect(channels[0]).toBeInstanceOf(Channel);
    expect(channels[0].id).not.toBe(channels[1].id);
  });
});

describe('streamAnswer', () => {
  type Call = (onToken: (f: string) => void) => Promise<unknown>;
  const fragments =
    (parts: string[], failure?: unknown): Call =>
    async (onToken) => {
      for (const p of parts) onToken(p);
      if (failure !== undefined) throw failure;
      return parts.join('');
    };

  async function run(call: Call, fallback = 'Failed to get response') {
    const busy = (await import('svelte/store')).writable(false);
    const shown: string[] = [];
    const busySeen: boolean[] = [];
    const result = await streamAnswer(call, {
      busy,
      fallback,
      show: (t) => {
        shown.push(t);
        busySeen.push(get(busy));
      },
    });
    return { result, shown, busySeen, busyAfter: get(busy) };
  }

  it('shows the accumulated text after every fragment', async () => {
    const r = await run(fragments(['The ', 'STAR ', 'method']));
    expect(r.shown).toEqual(['The ', 'The STAR ', 'The STAR method']);
    expect(r.result).toBe('The STAR method');
    expect(r.busySeen.every(Boolean)).toBe(true);
    expect(r.busyAfter).toBe(false);
  });

  it('leaves an answer without fragments empty', async () => {
    const r = await run(fragments([]));
    expect(r.shown).toEqual([]);
    expect(r.result).toBe('');
    expect(r.busyAfter).toBe(false);
  });

  it.each([
    ['an error message', new Error('Invalid API key'), 'Error: Invalid API key'],
    ['a plain rejection text', 'Request failed: 529', 'Error: Request failed: 529'],
    ['an error without a message', new Error(''), 'Error: Failed to translate'],
    ['an empty rejection', '', 'Error: Failed to translate'],
    ['an object with a message', { message: 'Rate limited' }, 'Error: Rate limited'],
    ['an object without one', { code: 7 }, 'Error: Failed to translate'],
  ])('replaces the fragments with the error text for %s', async (_label, failure, expected) => {
    const r = await run(fragments(['partial ', 'answer'], failure), 'Failed to translate');
    expect(r.shown.at(-1)).toBe(expected);
    expect(r.result).toBeNull();
    expect(r.busyAfter).toBe(false);
  });
});

describe('panels', () => {
  it('opens, closes and replaces the side panel', () => {
    togglePanel('research');
    expect(get(activePanel)).toBe('research');
    togglePanel('settings');
    expect(get(activePanel)).toBe('settings');
    togglePanel('settings');
    expect(get(activePanel)).toBeNull();
  });
});
