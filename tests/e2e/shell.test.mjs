import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startApp } from './harness.mjs';
import { DEFAULT_SETTINGS } from './fakes.mjs';

const defaults = DEFAULT_SETTINGS;

test('main window, origin and command errors', async (t) => {
  const app = await startApp(t);
  assert.equal(await app.title(), 'Corvane - AI Interview Prep');
  assert.ok((await app.url()).startsWith('corvane://app/'), await app.url());
  const size = await app.exec('return [window.innerWidth, window.innerHeight]');
  assert.deepEqual(size, [900, 700]);
  assert.equal(app.xwindows('"Corvane - AI Interview Prep"').length, 1);

  assert.deepEqual(await app.invoke('nope', {}), { err: 'Command nope not found' });
  assert.deepEqual(await app.invoke('save_settings', {}), {
    err: 'command save_settings missing required key settings',
  });
  const bad = await app.invoke('save_settings', { settings: { ...defaults, selectedModel: 'gpt-53' } });
  assert.match(bad.err, /^invalid args `settings` for command `save_settings`: unknown variant `gpt-53`/);
  assert.deepEqual(await app.invoke('load_settings'), { ok: defaults });
});

test('saved settings survive a restart, secrets included', async (t) => {
  const app = await startApp(t);
  const saved = { ...defaults, anthropicKey: 'sk-ant-test', openaiKey: 'sk-oa', selectedModel: 'gpt53' };
  assert.deepEqual(await app.invoke('save_settings', { settings: saved }), { ok: null });
  // Without a secret service the secrets stay in a file only its owner can read.
  const file = join(app.dataHome, 'app.corvane', 'settings.json');
  assert.equal(statSync(file).mode & 0o777, 0o600);
  // The folders that hold it and the web view's storage are the user's alone.
  for (const dir of ['app.corvane', join('app.corvane', 'webview')])
    assert.equal(statSync(join(app.dataHome, dir)).mode & 0o777, 0o700, dir);
  assert.equal(JSON.parse(readFileSync(file, 'utf8')).app_settings.anthropicKey, 'sk-ant-test');
  await app.restart();
  await app.waitFor('true');
  // The restore runs in the background at start, and load_settings waits for it.
  assert.deepEqual(await app.invoke('load_settings'), { ok: saved });
});

test('a stored record without geminiKey starts with the defaults', async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'corvane-e2e-'));
  mkdirSync(join(home, 'app.corvane'), { recursive: true });
  const record = { ...defaults, anthropicKey: 'x', selectedModel: 'gemini-pro' };
  delete record.geminiKey;
  writeFileSync(join(home, 'app.corvane', 'settings.json'), JSON.stringify({ app_settings: record }));
  const app = await startApp(t, { dataHome: home });
  assert.deepEqual(await app.invoke('load_settings'), { ok: defaults });
});

test('a channel argument that is not a channel is refused', async (t) => {
  const app = await startApp(t);
  const r = await app.execAsync(`
    const done = arguments[arguments.length - 1];
    window.__corvane.invoke('send_message', { message: 'hi', screenshot: null, onToken: 'nope' })
      .then((v) => done({ ok: v }), (e) => done({ err: e.message }));`);
  assert.match(r.err, /^invalid args `onToken` for command `send_message`/);
});
