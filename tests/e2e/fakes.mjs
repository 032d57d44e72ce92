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
    // A stream the client never let go of must not keep a failed test from ending.
    close: () =>
      new Promise((r) => {
        server.close(r);
        server.closeAllConnections();
      }),
  };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const anthropicDelta = (text) =>
  `event: content_block_delta\ndata: ${JSON.stringify({ type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text } })}\n\n`;

/** Milliseconds since the epoch, to the fraction: the page's `performance.timeOrigin + performance.now()`. */
export const wallClock = () => performance.timeOrigin + performance.now();

/**
 * A fake Anthropic Messages API. `reply` is a text, a list of texts (one per
 * request, the last repeated) or a function (request body, index) => text or
 * { status, error } for a failure. Answers stream in `chunk`-character
 * fragments, one every `pauseMs` (on a fixed schedule, so the rate holds).
 * `requests[i].json` is the parsed body; `lastFragmentAt` is the `wallClock()`
 * at which the last answer's last fragment went to the socket.
 */
export async function fakeAnthropic({ reply = 'OK', chunk = 12, pauseMs = 0 } = {}) {
  let count = 0;
  // Written once the socket takes it, so a fast stream is timed as it leaves.
  const send = async (res, data) => {
    if (!res.write(data)) await new Promise((r) => res.once('drain', r));
  };
  const fake = await fakeServer(async (req, body, res, entry) => {
    entry.json = JSON.parse(body || '{}');
    const index = count++;
    const answer = typeof reply === 'function' ? await reply(entry.json, index) : Array.isArray(reply) ? reply[Math.min(index, reply.length - 1)] : reply;
    if (answer && typeof answer === 'object' && 'hold' in answer) {
      // The start of an answer, then only keep-alive events until the client walks away.
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      res.write('event: message_start\ndata: {"type":"message_start","message":{"id":"m"}}\n\n');
      res.write(anthropicDelta(answer.hold));
      const ping = setInterval(() => res.write('event: ping\ndata: {"type": "ping"}\n\n'), 200);
      res.on('close', () => {
        clearInterval(ping);
        fake.walkedAway++;
      });
      return;
    }
    if (answer && typeof answer === 'object') {
      res.writeHead(answer.status ?? 500, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ type: 'error', error: { type: 'api_error', message: answer.error ?? 'failure' } }));
      return;
    }
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    res.write('event: message_start\ndata: {"type":"message_start","message":{"id":"m"}}\n\n');
    const text = String(answer);
    const start = performance.now();
    for (let i = 0, n = 1; i < text.length; i += chunk, n++) {
      await send(res, anthropicDelta(text.slice(i, i + chunk)));
      fake.lastFragmentAt = wallClock();
      if (pauseMs) await sleep(start + n * pauseMs - performance.now());
    }
    res.end('event: message_stop\ndata: {"type":"message_stop"}\n\n');
  });
  /** How many held answers (`{ hold: text }`) the client closed. */
  fake.walkedAway = 0;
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

/**
 * A long coding answer in Markdown of about `bytes` characters: headings, lists,
 * two code blocks and a table, then paragraphs up to the size. It ends with
 * `marker`, so a page shows the whole of it once the marker is in.
 */
export function longMarkdownAnswer(bytes = 12_000, marker = '[end of answer]') {
  const head = [
    '## Approach',
    '',
    'We keep a **hash map** from value to index and walk the array once, which gives `O(n)` time.',
    '',
    '1. Read the next value.',
    '2. Look up `target - value` in the map.',
    '3. Store the value with its index.',
    '',
    '```python',
    'def two_sum(nums, target):',
    '    seen = {}',
    '    for i, n in enumerate(nums):',
    '        if target - n in seen:',
    '            return [seen[target - n], i]',
    '        seen[n] = i',
    '    return []',
    '```',
    '',
    '| Approach | Time | Space |',
    '|---|---|---|',
    '| Brute force | O(n²) | O(1) |',
    '| Sorting | O(n log n) | O(n) |',
    '| Hash map | O(n) | O(n) |',
    '',
    '### Edge cases',
    '',
    '- An empty array returns an empty list.',
    '- Duplicates work, since each index is stored after its look-up.',
    '- Negative numbers need no special care.',
    '',
    '```typescript',
    'function twoSum(nums: number[], target: number): number[] {',
    '  const seen = new Map<number, number>();',
    '  for (let i = 0; i < nums.length; i++) {',
    '    const j = seen.get(target - nums[i]);',
    '    if (j !== undefined) return [j, i];',
    '    seen.set(nums[i], i);',
    '  }',
    '  return [];',
    '}',
    '```',
    '',
    '### Talking it through',
    '',
  ].join('\n');
  let text = head;
  for (let i = 1; text.length < bytes - 200; i++)
    text += `Point ${i}: explain *why* the map beats sorting here, name the trade-off in memory, and say how you would test it with a small example before writing more code.\n\n`;
  return `${text}That is the whole answer. ${marker}`;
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
