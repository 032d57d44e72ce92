import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../platform/bridge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../platform/bridge')>();
  return { ...actual, invoke: vi.fn(), operate: vi.fn() };
});

import { Channel, invoke, operate } from '../platform/bridge';
import { sendMessage, sendMessageWithSearch } from './ai';

const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  invokeMock.mockReset();
  vi.mocked(operate).mockReset();
  vi.mocked(operate).mockResolvedValue(true);
});

afterEach(() => {
  vi.restoreAllMocks();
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

  it('stops the call of its own channel in the core when the signal cancels, and only while it runs', async () => {
    let finish: (text: string) => void = () => {};
    let channel: Channel<string> | undefined;
    invokeMock.mockImplementation((_name, args) => {
      channel = (args as { onToken: Channel<string> }).onToken;
      return new Promise((resolve) => (finish = resolve as (text: string) => void));
    });
    const stop = new AbortController();
    const asking = sendMessage('q', null, () => {}, stop.signal);
    await vi.waitFor(() => expect(channel).toBeDefined());
    stop.abort();
    expect(operate).toHaveBeenCalledExactlyOnceWith('cancel', { channel: channel!.id });
    finish('Kept');
    await expect(asking).resolves.toBe('Kept');

    const later = new AbortController();
    invokeMock.mockResolvedValue('Done');
    await sendMessage('q', null, () => {}, later.signal);
    later.abort();
    expect(operate).toHaveBeenCalledTimes(1);
  });
});
