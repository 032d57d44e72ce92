/// <reference types="node" />
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

const config = vi.hoisted(() => ({ value: null as { url: string; anonKey: string } | null }));
vi.mock('./account', () => ({ accountConfig: async () => config.value }));

import { askAccountRelay, RELAY_IDLE_FAILURE, RELAY_IDLE_MS, RELAY_MAX_BYTES, RELAY_TOO_LARGE } from './relay';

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
  seen = [];
  config.value = { url: base, anonKey: 'public-anon-key' };
});

const frame = (text: string) => `data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text }] } }] })}\n\n`;

describe('askAccountRelay', () => {
  it('streams each text of the relay exactly once, however the lines are split', async () => {
    const euro = Buffer.from(frame('costs 5 €'));
    const cut = euro.indexOf(0xe2) + 1; // inside the three bytes of the euro sign
    const twoParts = `data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text: ' second' }, { inlineData: {} }, { text: ' half' }] } }] })}\n\n`;
    const stream = frame('First') + ': keep-alive\n' + 'data: not json\n\n' + twoParts;
    reply = {
      status: 200,
      chunks: [
        stream.slice(0, 9),
        stream.slice(9, 40),
        stream.slice(40),
        euro.subarray(0, cut),
        euro.subarray(cut),
        'data: [DONE]\n\n',
        frame(' last').trimEnd(),
      ],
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
    reply = { status, chunks: [body], contentType: 'application/json' };
    const onToken = vi.fn();
    await expect(askAccountRelay('q', 's', onToken, 't')).rejects.toThrow(message);
    expect(onToken).not.toHaveBeenCalled();
  });
});

describe('without an account service', () => {
  it('asks nothing', async () => {
    config.value = null;
    await expect(askAccountRelay('q', 's', () => {}, 't')).rejects.toThrow('No account service is configured in this build');
    expect(seen).toEqual([]);
  });
});

/**
 * A relay in the test's hands: `fetch` answers with a body whose chunks the
 * test pushes, and which, like a stuck server, never ends by itself. The body
 * ignores the request's signal, so only the relay's own limits can end a read.
 */
function heldRelay() {
  let push!: (chunk: Uint8Array) => void;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (push = (chunk) => c.enqueue(chunk)) });
  let request: RequestInit | undefined;
  const fetch = vi.fn(async (_url: string, init?: RequestInit) => {
    request = init;
    return new Response(body, { status: 200 });
  });
  vi.stubGlobal('fetch', fetch);
  return { send: (text: string) => push(new TextEncoder().encode(text)), push, signal: () => request?.signal ?? undefined };
}

describe('a relay that does not end', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('fails after a minute without a byte, counted from the last one, and lets the transfer go', async () => {
    const relay = heldRelay();
    const fragments: string[] = [];
    const asking = askAccountRelay('q', 's', (f) => fragments.push(f), 't');
    const failed = expect(asking).rejects.toThrow(RELAY_IDLE_FAILURE);
    await vi.advanceTimersByTimeAsync(RELAY_IDLE_MS - 1_000);
    relay.send(frame('One line'));
    await vi.advanceTimersByTimeAsync(RELAY_IDLE_MS - 1_000);
    expect(fragments).toEqual(['One line']);
    await vi.advanceTimersByTimeAsync(1_000);
    await failed;
    expect(relay.signal()?.aborted).toBe(true);
  });

  it('fails when the whole answer passes the byte cap', async () => {
    const relay = heldRelay();
    const asking = askAccountRelay('q', 's', () => {}, 't');
    const failed = expect(asking).rejects.toThrow(RELAY_TOO_LARGE);
    const keepAlive = new TextEncoder().encode(`: ${'x'.repeat(1024 * 1024 - 3)}\n`);
    for (let sent = 0; sent <= RELAY_MAX_BYTES; sent += keepAlive.byteLength) {
      relay.push(keepAlive);
      await vi.advanceTimersByTimeAsync(1_000);
    }
    await failed;
    expect(relay.signal()?.aborted).toBe(true);
  });

  it('ends at once when the caller cancels, with what arrived already delivered', async () => {
    const relay = heldRelay();
    const stop = new AbortController();
    const fragments: string[] = [];
    const asking = askAccountRelay('q', 's', (f) => fragments.push(f), 't', { signal: stop.signal });
    const failed = expect(asking).rejects.toMatchObject({ name: 'AbortError' });
    relay.send(frame('Half'));
    await vi.advanceTimersByTimeAsync(10);
    stop.abort();
    await failed;
    expect(fragments).toEqual(['Half']);
    expect(relay.signal()?.aborted).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('asks nothing with a signal already cancelled', async () => {
    const relay = heldRelay();
    await expect(askAccountRelay('q', 's', () => {}, 't', { signal: AbortSignal.abort() })).rejects.toMatchObject({ name: 'AbortError' });
    expect(relay.signal()).toBeUndefined();
  });
});
