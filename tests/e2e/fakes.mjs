// Fake outside services for the end-to-end tests, on 127.0.0.1: each records the
// requests it received and answers from a script the test gives it.
import http from 'node:http';

/**
 * A plain HTTP server on loopback. `handle(req, body, res)` answers; every request
 * is recorded as { method, url, headers, body } (body as text).
 */
export async function fakeServer(handle) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (d) => chunks.push(d));
    req.on('end', async () => {
      const body = Buffer.concat(chunks).toString('utf8');
      const entry = { method: req.method, url: req.url, headers: req.headers, body };
      requests.push(entry);
      try {
        await handle(req, body, res, entry);
      } catch (e) {
        if (!res.headersSent) res.writeHead(500, { 'content-type': 'text/plain' });
        res.end(String(e));
      }
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    server,
    requests,
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((r) => server.close(r)),
  };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const anthropicDelta = (text) =>
  `event: content_block_delta\ndata: ${JSON.stringify({ type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text } })}\n\n`;

/**
 * A fake Anthropic Messages API. `reply` is a text, a list of texts (one per
 * request, the last repeated) or a function (request body, index) => text or
 * { status, error } for a failure. Answers stream in `chunk`-character
 * fragments with `pauseMs` between them. `requests[i].json` is the parsed body.
 */
export async function fakeAnthropic({ reply = 'OK', chunk = 12, pauseMs = 0 } = {}) {
  let count = 0;
  const fake = await fakeServer(async (req, body, res, entry) => {
    entry.json = JSON.parse(body || '{}');
    const index = count++;
    const answer = typeof reply === 'function' ? await reply(entry.json, index) : Array.isArray(reply) ? reply[Math.min(index, reply.length - 1)] : reply;
    if (answer && typeof answer === 'object') {
      res.writeHead(answer.status ?? 500, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ type: 'error', error: { type: 'api_error', message: answer.error ?? 'failure' } }));
      return;
    }
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    res.write('event: message_start\ndata: {"type":"message_start","message":{"id":"m"}}\n\n');
    const text = String(answer);
    for (let i = 0; i < text.length; i += chunk) {
      res.write(anthropicDelta(text.slice(i, i + chunk)));
      if (pauseMs) await sleep(pauseMs);
    }
    res.end('event: message_stop\ndata: {"type":"message_stop"}\n\n');
  });
  /** The system prompt and user text of request `i`. */
  fake.prompt = (i) => {
    const json = fake.requests[i].json;
    const content = json.messages?.[0]?.content;
    const user = typeof content === 'string' ? content : (content ?? []).filter((c) => c.type === 'text').map((c) => c.text).join('');
    return { system: json.system, user, tools: json.tools };
  };
  return fake;
}

/** The settings record with an Anthropic key, as `save_settings` takes it. */
export function settingsWith(overrides = {}) {
  return {
    anthropicKey: 'sk-ant-e2e',
    geminiKey: '',
    openaiKey: '',
    cloudflareAccountId: '',
    cloudflareApiToken: '',
    selectedModel: 'claude-haiku',
    hotkeys: { toggleOverlay: 'Alt+Space', captureScreen: 'Alt+S', toggleMic: 'Alt+M' },
    ...overrides,
  };
}
