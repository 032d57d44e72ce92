import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { settingsWith } from './fakes.mjs';
import { startApp } from './harness.mjs';

const settings = settingsWith();

const delta = (text) =>
  `event: content_block_delta\ndata: ${JSON.stringify({ type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text } })}\n\n`;

/** A fake Messages API: one fragment, a pause, then the rest. */
async function fakeAnthropic(pauseMs) {
  const requests = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', async () => {
      requests.push({ url: req.url, headers: req.headers, body: JSON.parse(body) });
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      res.write('event: message_start\ndata: {"type":"message_start","message":{"id":"m"}}\n\n');
      res.write(delta('First'));
      await new Promise((r) => setTimeout(r, pauseMs));
      res.write(delta(' second'));
      res.write(delta(' third.'));
      res.end('event: message_stop\ndata: {"type":"message_stop"}\n\n');
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, requests, url: `http://127.0.0.1:${server.address().port}` };
}

test('send_message streams each fragment to the page as it arrives', async (t) => {
  const fake = await fakeAnthropic(1500);
  t.after(() => fake.server.close());
  const app = await startApp(t, { env: { CORVANE_ANTHROPIC_URL: fake.url } });
  assert.deepEqual(await app.invoke('save_settings', { settings }), { ok: null });

  const r = await app.execAsync(`
    const done = arguments[arguments.length - 1];
    const got = [];
    const t0 = performance.now();
    const ch = window.__corvane.channel((f) => got.push([f, performance.now() - t0]));
    window.__corvane.invoke('send_message', { message: 'Tell me about yourself', screenshot: null, onToken: ch })
      .then((v) => done({ ok: v, got, end: performance.now() - t0 }), (e) => done({ err: e.message, got }));`);
  assert.equal(r.err, undefined, r.err);
  assert.equal(r.ok, 'First second third.');
  assert.deepEqual(r.got.map(([f]) => f), ['First', ' second', ' third.']);
  // Every fragment arrived before the call resolved, and the first did not wait for the rest.
  for (const [, at] of r.got) assert.ok(at <= r.end);
  const gap = r.got[1][1] - r.got[0][1];
  assert.ok(gap > 1000, `the first fragment came only ${gap.toFixed(0)} ms before the second`);

  assert.equal(fake.requests.length, 1);
  assert.equal(fake.requests[0].url, '/v1/messages');
  assert.equal(fake.requests[0].headers['x-api-key'], 'sk-ant-e2e');
  assert.equal(fake.requests[0].body.model, 'claude-haiku-4-5-20251001');
});

test('two calls at once stream to their own channels', async (t) => {
  const fake = await fakeAnthropic(300);
  t.after(() => fake.server.close());
  const app = await startApp(t, { env: { CORVANE_ANTHROPIC_URL: fake.url } });
  assert.deepEqual(await app.invoke('save_settings', { settings }), { ok: null });
  const r = await app.execAsync(`
    const done = arguments[arguments.length - 1];
    const run = (q) => {
      const got = [];
      const ch = window.__corvane.channel((f) => got.push(f));
      return window.__corvane.invoke('send_message', { message: q, screenshot: null, onToken: ch })
        .then((v) => ({ v, got }));
    };
    Promise.all([run('a'), run('b')]).then(done, (e) => done({ err: e.message }));`);
  assert.equal(r.err, undefined);
  for (const one of r) {
    assert.equal(one.v, 'First second third.');
    assert.deepEqual(one.got, ['First', ' second', ' third.']);
  }
});
