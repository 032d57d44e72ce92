// Fake outside services for the end-to-end tests, on 127.0.0.1: each records the
// requests it received and answers from a script the test gives it.
import http from 'node:http';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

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
    // The question is the last message; earlier turns of the conversation come before it.
    const content = json.messages?.at(-1)?.content;
    const user = typeof content === 'string' ? content : (content ?? []).filter((c) => c.type === 'text').map((c) => c.text).join('');
    return { system: json.system, user, tools: json.tools };
  };
  return fake;
}

/** The settings record as a fresh install has it: the page's own defaults file. */
export const DEFAULT_SETTINGS = Object.freeze(
  JSON.parse(readFileSync(new URL('../../ui/src/app/defaults.json', import.meta.url), 'utf8')),
);

/** The settings record with an Anthropic key, as `save_settings` takes it. */
export function settingsWith(overrides = {}) {
  return {
    ...structuredClone(DEFAULT_SETTINGS),
    anthropicKey: 'sk-ant-e2e',
    selectedModel: 'claude-haiku',
    ...overrides,
  };
}

/**
 * A fake DuckDuckGo HTML search page: every "/html/?q=…" answers with `page` (the
 * recorded results page). `queries` lists the decoded queries in order.
 */
export async function fakeDuckDuckGo({ page }) {
  const fake = await fakeServer((req, body, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(page);
  });
  Object.defineProperty(fake, 'queries', {
    get: () => fake.requests.map((r) => new URL(r.url, fake.url).searchParams.get('q')),
  });
  return fake;
}

/**
 * A fake of LinkedIn's guest job search: the first result page ("start=0") is
 * `page` after `delayMs`; later pages are empty, which ends the core's paging.
 * `status` other than 200 answers every request with that status instead.
 */
export async function fakeLinkedin({ page, delayMs = 0, status = 200 }) {
  return fakeServer(async (req, body, res) => {
    if (delayMs) await sleep(delayMs);
    if (status !== 200) {
      res.writeHead(status, { 'content-type': 'text/plain' });
      res.end('unavailable');
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(new URL(req.url, 'http://x').searchParams.get('start') === '0' ? page : '');
  });
}

/**
 * A fake of the browser-rendering crawl API. `sites` maps a crawled address to
 * what the service does for it:
 *   { markdown: [...] }            finished at once, the pages in the start answer
 *   { markdown: [...], poll: true } a job id first, then "completed" on the first poll
 *   { status, body }               the start request fails with that status and body
 * `requests[i].json` is the parsed start body.
 */
export async function fakeCloudflareCrawl(sites) {
  const jobs = new Map();
  const records = (markdown, url) => markdown.map((md) => ({ url, status: 'completed', markdown: md }));
  const send = (res, status, value) => {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(typeof value === 'string' ? value : JSON.stringify(value));
  };
  return fakeServer(async (req, body, res, entry) => {
    const path = new URL(req.url, 'http://x').pathname;
    const base = /^\/client\/v4\/accounts\/[^/]+\/browser-rendering\/crawl/.exec(path);
    if (!base) return send(res, 404, { success: false });
    if (req.method === 'GET') {
      const job = jobs.get(path.slice(base[0].length + 1));
      if (!job) return send(res, 404, { success: false });
      return send(res, 200, { success: true, result: { id: job.id, status: 'completed', records: records(job.markdown, job.url) } });
    }
    entry.json = JSON.parse(body || '{}');
    const site = sites[entry.json.url];
    if (!site) return send(res, 500, 'no such site');
    if (site.status) return send(res, site.status, site.body ?? '');
    if (site.poll) {
      const id = `job-${jobs.size + 1}`;
      jobs.set(id, { id, url: entry.json.url, markdown: site.markdown });
      return send(res, 200, { success: true, result: id });
    }
    return send(res, 200, { success: true, result: { status: 'completed', records: records(site.markdown, entry.json.url) } });
  });
}

/**
 * A stand-in for the system browser: a desktop entry under `dataHome` that GLib
 * picks as the default for http and https (through `XDG_CONFIG_HOME`), whose
 * program appends each address it is given to a file. Returns the environment
 * the app needs and `opened()`, the addresses so far.
 */
export function fakeBrowser(dataHome) {
  const apps = join(dataHome, 'applications');
  const config = join(dataHome, 'config');
  mkdirSync(apps, { recursive: true });
  mkdirSync(config, { recursive: true });
  const log = join(dataHome, 'opened-urls.txt');
  const script = join(dataHome, 'fake-browser.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  writeFileSync(
    join(apps, 'corvane-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test Browser\nExec=${script} %u\nNoDisplay=true\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  writeFileSync(
    join(config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=corvane-test-browser.desktop\nx-scheme-handler/https=corvane-test-browser.desktop\n',
  );
  return {
    env: { XDG_CONFIG_HOME: config },
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}
