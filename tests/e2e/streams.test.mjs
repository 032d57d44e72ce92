import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakeAnthropic, fakeServer, longMarkdownAnswer, settingsWith } from './fakes.mjs';
import { poll, startApp } from './harness.mjs';
import { clickText, type } from './ui.mjs';

const INPUT = 'textarea[aria-label="Message"]';

/** The last answer in the chat: its text and what its Markdown became. */
const lastAnswer = (app) =>
  app.exec(`
    const all = document.querySelectorAll('.message.assistant');
    const m = all[all.length - 1];
    if (!m) return null;
    const c = m.querySelector('.content');
    return {
      text: c ? c.textContent : '',
      failed: m.classList.contains('failed'),
      stopped: m.classList.contains('stopped'),
      pre: c ? c.querySelectorAll('pre').length : 0,
      tables: c ? c.querySelectorAll('table').length : 0,
      items: c ? c.querySelectorAll('li').length : 0,
      headings: c ? [...c.querySelectorAll('h2, h3')].map((h) => h.textContent) : [],
    };`);

/** Gives the core a key, and reloads so the page knows one is set. */
async function withKey(app) {
  assert.deepEqual(await app.invoke('save_settings', { settings: settingsWith() }), { ok: null });
  await app.exec('location.reload(); return true');
  await app.waitFor(`document.readyState === "complete" && !!document.querySelector('${INPUT}')`);
}

async function ask(app, question) {
  await type(app, INPUT, question);
  await clickText(app, 'Send');
}

test('a 3,000-fragment answer arrives whole, the chat is free right after, and Stop or a cleared chat ends an answer at once', async (t) => {
  const marker = '[end of answer]';
  const answer = longMarkdownAnswer(12_000, marker);
  const replies = [answer, 'A short second answer.', { hold: 'The first half of an answer' }, 'Asked again.'];
  replies.push({ hold: 'An answer the cleared chat drops' }, 'The new chat answers.');
  const fake = await fakeAnthropic({ reply: replies, chunk: Math.ceil(answer.length / 3000) });
  t.after(() => fake.close());
  const app = await startApp(t, { env: { CORVANE_ANTHROPIC_URL: fake.url } });
  await withKey(app);

  await ask(app, 'Solve two sum');
  const shown = await poll(() => lastAnswer(app), (a) => a?.text.includes(marker), {
    what: 'the whole long answer',
    timeoutMs: 60_000,
  });
  assert.equal(shown.failed, false);
  assert.deepEqual(shown.headings, ['Approach', 'Edge cases', 'Talking it through']);
  assert.equal(shown.pre, 2);
  assert.equal(shown.tables, 1);
  assert.equal(shown.items, 6);
  const points = answer.match(/Point \d+:/g);
  assert.ok(shown.text.includes(points.at(-1)) && shown.text.includes('def two_sum(nums, target):'));

  // The input is free as soon as the answer is in, and the next question works.
  await app.waitFor(`!document.querySelector('${INPUT}').disabled`, 5000);
  await ask(app, 'And in Go?');
  await poll(() => lastAnswer(app), (a) => a?.text.trim() === 'A short second answer.', { what: 'the second answer' });
  assert.equal(fake.requests.length, 2);

  // A provider that sends half an answer and then only keep-alive events: Stop.
  await ask(app, 'Tell me everything');
  await poll(() => lastAnswer(app), (a) => a?.text.includes('The first half'), { what: 'the start of the held answer' });
  assert.equal(await app.exec(`return document.querySelector('${INPUT}').readOnly`), true);
  await clickText(app, 'Stop');
  const stopped = await poll(() => lastAnswer(app), (a) => a?.stopped, { what: 'the answer to show as stopped' });
  assert.equal(stopped.text.trim(), 'The first half of an answer');
  assert.equal(stopped.failed, false);
  // The core lets go of the provider's connection.
  await poll(async () => fake.walkedAway, (n) => n === 1, { what: 'the held connection to close', timeoutMs: 5000 });
  // The input is free at once and the next question is answered.
  await ask(app, 'Once more');
  await poll(() => lastAnswer(app), (a) => a?.text.trim() === 'Asked again.', { what: 'the answer after Stop' });
  assert.equal(fake.requests.length, 4);

  // Clearing the chat mid-answer ends that answer's call too, and nothing of it reaches the new chat.
  await ask(app, 'Tell me more');
  await poll(() => lastAnswer(app), (a) => a?.text.includes('the cleared chat drops'), { what: 'the start of the second held answer' });
  await clickText(app, 'Clear chat');
  await poll(async () => fake.walkedAway, (n) => n === 2, { what: 'the cleared chat\'s connection to close', timeoutMs: 5000 });
  await ask(app, 'A fresh start');
  await poll(() => lastAnswer(app), (a) => a?.text.trim() === 'The new chat answers.', { what: 'the new chat\'s answer' });
  const chat = await app.exec(`return [...document.querySelectorAll('.message')].map((m) => m.querySelector('.content')?.textContent.trim())`);
  assert.deepEqual(chat, ['A fresh start', 'The new chat answers.']);
});

test('a stream that only ever sends keep-alive events fails at the overall deadline', async (t) => {
  let open = 0;
  const fake = await fakeServer((req, body, res) => {
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    res.write('event: message_start\ndata: {"type":"message_start","message":{"id":"m"}}\n\n');
    res.write(`event: content_block_delta\ndata: ${JSON.stringify({ type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: 'Thinking' } })}\n\n`);
    open++;
    const ping = setInterval(() => res.write('event: ping\ndata: {"type": "ping"}\n\n'), 200);
    res.on('close', () => {
      clearInterval(ping);
      open--;
    });
  });
  t.after(() => fake.close());
  const app = await startApp(t, { env: { CORVANE_ANTHROPIC_URL: fake.url, CORVANE_STREAM_DEADLINE_SECONDS: '3' } });
  await withKey(app);

  const started = Date.now();
  await ask(app, 'Are you there?');
  const shown = await poll(() => lastAnswer(app), (a) => a?.failed, { what: 'the answer to fail', timeoutMs: 30_000 });
  assert.equal(shown.text.trim(), 'Error: Request failed: the answer took longer than 3 seconds');
  assert.ok(Date.now() - started >= 3000);
  await app.waitFor(`!document.querySelector('${INPUT}').disabled`, 5000);
  // The core let go of the connection.
  await poll(async () => open, (n) => n === 0, { what: 'the connection to close', timeoutMs: 5000 });
});
