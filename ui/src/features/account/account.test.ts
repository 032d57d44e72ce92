/// <reference types="node" />
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../platform/bridge', () => ({ operate: vi.fn() }));

import { operate } from '../../platform/bridge';

const operateMock = vi.mocked(operate);

// A stand-in for the account service's relay function on 127.0.0.1.
interface Reply {
  status: number;
  chunks: (string | Buffer)[];
  contentType?: string;
}
let reply: Reply;
let seen: { method?: string; url?: string; headers: IncomingMessage['headers']; body: string }[] = [];
let server: Server;
let base: string;

beforeAll(async () => {
  server = createServer((req: IncomingMessage, res: ServerResponse) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', async () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      res.writeHead(reply.status, { 'Content-Type': reply.contentType ?? 'text/event-stream' });
      for (const chunk of reply.chunks) {
        res.write(chunk);
        await new Promise((r) => setTimeout(r, 5));
      }
      res.end();
    });
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(() => {
  server.close();
});

beforeEach(() => {
  vi.resetModules();
  seen = [];
  operateMock.mockReset();
  operateMock.mockResolvedValue({ url: `${base}/`, anonKey: 'public-anon-key' });
});

const load = () => import('./account');
const frame = (text: string) => `data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text }] } }] })}\n\n`;

describe('askAccountRelay', () => {
  it('streams each text of the relay exactly once, however the lines are split', async () => {
    const { askAccountRelay } = await load();
    const euro = Buffer.from(frame('costs 5 €'));
    const cut = euro.indexOf(0xe2) + 1; // inside the three bytes of the euro sign
    const twoParts = `data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text: ' second' }, { inlineData: {} }, { text: ' half' }] } }] })}\n\n`;
    const stream = frame('First') + ': keep-alive\n' + 'data: not json\n\n' + twoParts;
    reply = {
      status: 200,
      chunks: [stream.slice(0, 9), stream.slice(9, 40), stream.slice(40), euro.subarray(0, cut), euro.subarray(cut), 'data: [DONE]\n\n', frame(' last').trimEnd()],
    };
    const fragments: string[] = [];
    const answer = await askAccountRelay('How do I answer weakness questions?', 'You are a coach.', (f) => fragments.push(f), 'user-jwt', {
      feature: 'chat',
    });
    expect(fragments).toEqual(['First', ' second half', 'costs 5 €', ' last']);
    expect(answer).toBe('First second halfcosts 5 € last');

    const request = seen[0];
    expect(request.method).toBe('POST');
    expect(request.url).toBe('/functions/v1/ai-relay');
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.headers.authorization).toBe('Bearer user-jwt');
    expect(JSON.parse(request.body)).toEqual({
      prompt: 'How do I answer weakness questions?',
      systemPrompt: 'You are a coach.',
      enableSearch: false,
      feature: 'chat',
    });
  });

  it('leaves the feature out when none is given and passes a search request on', async () => {
    const { askAccountRelay } = await load();
    reply = { status: 200, chunks: [] };
    await expect(askAccountRelay('q', 's', () => {}, 't')).resolves.toBe('');
    await askAccountRelay('q', 's', () => {}, 't', { enableSearch: true });
    expect(JSON.parse(seen[0].body)).toEqual({ prompt: 'q', systemPrompt: 's', enableSearch: false });
    expect(JSON.parse(seen[1].body)).toEqual({ prompt: 'q', systemPrompt: 's', enableSearch: true });
  });

  it.each([
    ['an expired session', 401, '{"error":"JWT expired"}', 'Your Corvane session has expired. Please sign in again in Settings.'],
    ['a refusal with an error text', 429, '{"error":"Daily limit reached"}', 'Daily limit reached'],
    ['a body that is not JSON', 500, '<html>Internal error</html>', 'Unknown error'],
    ['a JSON body without an error', 503, '{"message":"down"}', 'Account relay failed (HTTP 503)'],
  ])('fails on %s', async (_label, status, body, message) => {
    const { askAccountRelay } = await load();
    reply = { status, chunks: [body], contentType: 'application/json' };
    const onToken = vi.fn();
    await expect(askAccountRelay('q', 's', onToken, 't')).rejects.toThrow(message);
    expect(onToken).not.toHaveBeenCalled();
  });
});

describe('without an account service', () => {
  it('has no session and no relay', async () => {
    operateMock.mockRejectedValue(new Error('No account service is configured in this build'));
    const { getSession, askAccountRelay, getAccountClient } = await load();
    await expect(getSession()).resolves.toBeNull();
    await expect(getAccountClient()).resolves.toBeNull();
    await expect(askAccountRelay('q', 's', () => {}, 't')).rejects.toThrow('No account service is configured in this build');
    expect(seen).toEqual([]);
  });

  it('treats an incomplete configuration as none', async () => {
    operateMock.mockResolvedValue({ url: base, anonKey: '' });
    const { getSession } = await load();
    await expect(getSession()).resolves.toBeNull();
  });
});

describe('getSession', () => {
  it('is null for a signed-out user and asks the core for the configuration once', async () => {
    const { getSession } = await load();
    await expect(getSession()).resolves.toBeNull();
    await expect(getSession()).resolves.toBeNull();
    expect(operateMock).toHaveBeenCalledTimes(1);
    expect(operateMock).toHaveBeenCalledWith('account_config');
    expect(seen).toEqual([]);
  });
});

describe('displayNameOf', () => {
  it.each([
    ['the full name', { email: 'a@example.com', user_metadata: { full_name: ' Ada Lovelace ' } }, 'Ada Lovelace'],
    ['the e-mail without a name', { email: 'a@example.com', user_metadata: { full_name: 7 } }, 'a@example.com'],
    ['nothing without either', { email: '', user_metadata: {} }, null],
  ])('is %s', async (_label, user, name) => {
    const { displayNameOf } = await load();
    expect(displayNameOf({ user } as never)).toBe(name);
    expect(displayNameOf(null)).toBeNull();
  });
});
