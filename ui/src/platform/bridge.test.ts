import { afterEach, describe, expect, it, vi } from 'vitest';
import { Channel, invoke, operate } from './bridge';

/** Stands in for the web view's message handler: `answer` replies to each message. */
function core(answer: (message: unknown) => Promise<unknown>) {
  const postMessage = vi.fn(answer);
  vi.stubGlobal('window', { webkit: { messageHandlers: { corvane: { postMessage } } } });
  return postMessage;
}

afterEach(() => vi.unstubAllGlobals());

describe('the bridge to the core', () => {
  it('parses the reply text itself, so a record keeps the order of its keys', async () => {
    core(async () => '[{"query":"Acme","results":[{"title":"t","snippet":"s","url":"https://a.example"}]}]');
    const [first] = await invoke('search_company', { company: 'Acme', role: '' });
    expect(Object.keys(first)).toEqual(['query', 'results']);
    expect(Object.keys(first.results[0])).toEqual(['title', 'snippet', 'url']);
  });

  it('sends commands and page operations in their own namespaces', async () => {
    const sent = core(async () => 'null');
    const channel = new Channel<string>();
    await invoke('send_message', { message: 'hi', screenshot: null, onToken: channel });
    await invoke('load_settings');
    await operate('set_size', { width: 420, height: 600 });
    await operate('hotkey_target');
    expect(sent.mock.calls.map(([m]) => m)).toEqual([
      { cmd: 'send_message', args: { message: 'hi', screenshot: null, onToken: { __corvane_channel__: channel.id } } },
      { cmd: 'load_settings', args: {} },
      { op: 'set_size', args: { width: 420, height: 600 } },
      { op: 'hotkey_target', args: {} },
    ]);
  });

  it('rejects with the core’s error text unchanged', async () => {
    core(async () => {
      throw new Error('File not chosen');
    });
    await expect(operate('file_size', { path: '/etc/passwd' })).rejects.toThrow(new Error('File not chosen'));
    core(() => Promise.reject('Malformed message'));
    await expect(invoke('get_resume_text')).rejects.toThrow(new Error('Malformed message'));
  });
});
