// A model server of the user's own, as a user sets it up: the address typed in
// the settings, the models refreshed and one picked, then the chat, a screen
// capture and a job analysis answered by it, and the choice kept over a restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort, startApp } from './harness.mjs';
import { DEFAULT_SETTINGS, fakeServer } from './fakes.mjs';
import { click, clickText, find, findByText, textOf, type, waitForText } from './ui.mjs';
import { sessionWd, sleep, until } from './xtools.mjs';

const MODELS = ['llama3.2:3b', 'qwen2.5vl:7b'];
const RESUME = 'Avery Quinn Morgan\nBackend engineer, Python, Go, Kafka';
const FENCE = '```';

/**
 * An OpenAI-compatible server as Ollama or llama.cpp's serve it: its model list,
 * and chat completions streamed from `replies` (one per request, in order). While
 * `gate` is a promise, an answer waits for it after its first fragment.
 */
async function fakeModelServer(replies) {
  const chats = [];
  const fake = await fakeServer(async (req, body, res, entry) => {
    const path = new URL(req.url, 'http://x').pathname;
    if (req.method === 'GET' && path === '/v1/models') {
      res.writeHead(200, { 'content-type': 'application/json' });
      return res.end(
        JSON.stringify({
          object: 'list',
          data: MODELS.map((id) => ({
            id,
            object: 'model',
            owned_by: 'library',
          })),
        }),
      );
    }
    if (req.method !== 'POST' || path !== '/v1/chat/completions') {
      res.writeHead(404, { 'content-type': 'application/json' });
      return res.end('{"error":"not found"}');
    }
    entry.json = JSON.parse(body);
    chats.push(entry);
    const words = String(replies.shift() ?? 'OK').match(/\S+\s*|\s+/g);
    const chunk = (content) =>
      `data: ${JSON.stringify({ object: 'chat.completion.chunk', choices: [{ index: 0, delta: { content } }] })}\n\n`;
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    res.write(chunk(words[0]));
    if (fake.gate) await fake.gate;
    for (const w of words.slice(1)) res.write(chunk(w));
    res.end('data: [DONE]\n\n');
  });
  return Object.assign(fake, { gate: null, chats });
}

function dataHome() {
  const home = mkdtempSync(join(tmpdir(), 'corvane-e2e-'));
  mkdirSync(join(home, 'app.corvane'), { recursive: true });
  writeFileSync(
    join(home, 'app.corvane', 'settings.json'),
    JSON.stringify({
      app_settings: DEFAULT_SETTINGS,
      resume_text: RESUME,
      resume_file_name: 'resume.pdf',
    }),
  );
  return home;
}

const lastAssistant = (app) =>
  app.exec(
    `const m = [...document.querySelectorAll('.message.assistant, [data-role="assistant"]')]; return m.length ? m.at(-1).innerText : null;`,
  );

/** Clicks a settings button from the middle of the panel, clear of its sticky footer. */
async function clickInPanel(app, text) {
  const id = await findByText(app, text);
  await app.exec(`arguments[0].scrollIntoView({ block: 'center' })`, [{ 'element-6066-11e4-a52e-4f735466cecf': id }]);
  await click(app, id);
}

async function choose(app, css, value) {
  await app.exec(
    `const s = document.querySelector(arguments[0]); s.value = arguments[1]; s.dispatchEvent(new Event('change', { bubbles: true }));`,
    [css, value],
  );
}

test('a local model: set up in the settings, answering chat, capture and job analysis, kept over a restart', async (t) => {
  const server = await fakeModelServer([
    'Local models keep your resume on this machine.',
    'The screen shows a coding question.',
    `${FENCE}json\n{"score": 74, "matching": ["Kafka"], "missing": ["Scala"], "suggestions": ["Mention streaming"]}\n${FENCE}\n\n## Overall Assessment\nA good fit from the local model.`,
  ]);
  t.after(() => server.close());
  const app = await startApp(t, { dataHome: dataHome() });

  await clickText(app, 'Settings', { css: 'nav button' });
  await find(app, 'section[aria-label="Settings"]');
  // Nothing listens at this address: the clear line, with a hint to start a server.
  const nobody = `http://127.0.0.1:${await freePort()}/v1`;
  await type(app, 'input[name="localBaseUrl"]', nobody);
  await clickInPanel(app, 'Refresh models');
  await waitForText(app, `No model server answers at ${nobody}`);
  assert.match(await textOf(app, 'section[aria-label="Settings"]'), /ollama serve/);

  await type(app, 'input[name="localBaseUrl"]', `${server.url}/v1`);
  await choose(app, 'select[name="selectedModel"]', 'local');
  await clickInPanel(app, 'Refresh models');
  await until(
    async () =>
      app
        .exec(`return [...document.querySelectorAll('select[name="localModelPicker"] option')].map((o) => o.value).join(',')`)
        .then((v) => v === `,${MODELS.join(',')}`),
    'the listed models',
  );
  assert.equal(server.requests.find((r) => r.url === '/v1/models').headers.authorization, undefined, 'no key, no Authorization');
  await choose(app, 'select[name="localModelPicker"]', 'qwen2.5vl:7b');
  await until(async () => (await app.invoke('load_settings')).ok?.localModel === 'qwen2.5vl:7b', 'the picked model to be saved');
  const saved = (await app.invoke('load_settings')).ok;
  assert.equal(saved.selectedModel, 'local');
  assert.equal(saved.localBaseUrl, `${server.url}/v1`);
  assert.equal(
    await app.exec(`const s = document.querySelector('.model-selector select'); return s.options[s.selectedIndex].text`),
    'Local: qwen2.5vl:7b',
  );
  await app.exec(`document.getElementById('settings-local').scrollIntoView()`);
  await sleep(200);
  await app.screenshot('local-settings');
  await sessionWd(app, 'POST', '/window/rect', { width: 600, height: 500 });
  await app.waitFor('window.innerWidth <= 600');
  await sleep(300);
  await app.screenshot('local-settings-min');
  await sessionWd(app, 'POST', '/window/rect', { width: 900, height: 700 });

  // A question, with no key anywhere: the answer streams from the local server.
  let open;
  server.gate = new Promise((r) => (open = r));
  await clickText(app, 'AI Chat', { css: 'nav button' });
  await type(app, 'textarea[aria-label="Message"]', 'Why use a local model?');
  await clickText(app, 'Send');
  await until(async () => (await lastAssistant(app))?.includes('Local'), 'the first fragment');
  assert.ok(!(await lastAssistant(app)).includes('this machine'), 'the first fragment shows before the rest');
  server.gate = null;
  open();
  await until(async () => (await lastAssistant(app))?.includes('Local models keep your resume on this machine.'), 'the whole answer');
  const chat = server.chats[0];
  assert.equal(chat.json.model, 'qwen2.5vl:7b');
  assert.equal(chat.json.stream, true);
  assert.equal(chat.headers.authorization, undefined);
  assert.equal(chat.json.messages.at(-1).content, 'Why use a local model?');

  // A screen capture goes to the same server as an image_url data address.
  await clickText(app, 'Capture & Analyze (Alt+S)');
  await until(async () => (await lastAssistant(app))?.includes('The screen shows a coding question.'), 'the capture answer', 30000);
  const parts = server.chats[1].json.messages.at(-1).content;
  const image = parts.find((p) => p.type === 'image_url');
  assert.match(image.image_url.url, /^data:image\/png;base64,[A-Za-z0-9+/]+=*$/);
  assert.ok(parts.some((p) => p.type === 'text' && p.text.startsWith('Analyze this screen capture.')));

  // The job analysis asks the same provider.
  await clickText(app, 'Job Analyzer');
  await type(
    app,
    'textarea[placeholder="Paste the full job description here..."]',
    'A data platform engineer for streaming pipelines with Kafka and Scala.',
  );
  await clickText(app, 'Analyze Job Match');
  await waitForText(app, 'A good fit from the local model.');
  assert.equal(server.chats[2].json.model, 'qwen2.5vl:7b');
  assert.ok(server.chats[2].json.messages.some((m) => typeof m.content === 'string' && m.content.includes(RESUME)));

  await app.restart();
  const after = (await app.invoke('load_settings')).ok;
  assert.equal(after.selectedModel, 'local');
  assert.equal(after.localModel, 'qwen2.5vl:7b');
  assert.equal(
    await app.exec(`const s = document.querySelector('.model-selector select'); return s.options[s.selectedIndex].text`),
    'Local: qwen2.5vl:7b',
  );
  await click(app, await findByText(app, 'Settings', { css: 'nav button' }));
  // Opening the panel asks the saved server for its models.
  await until(
    async () =>
      app.exec(`return document.querySelectorAll('select[name="localModelPicker"] option').length`).then((n) => n === MODELS.length + 1),
    'the models on opening',
  );
  assert.equal(await app.exec(`return document.querySelector('select[name="localModelPicker"]').value`), 'qwen2.5vl:7b');
});
