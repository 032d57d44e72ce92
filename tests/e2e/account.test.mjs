// The account against a fake hosted service: sign-in, the Sync flow both ways,
// the synced key reaching the core, the start-up pull after a restart, the push
// after a resume upload, the relay for a user without keys, and sign-out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeAccountService } from '../fakes/account_service.mjs';
import { startApp } from './harness.mjs';
import { fakeAnthropic } from './fakes.mjs';
import { clickText, find, textOf, type, waitForText } from './ui.mjs';
import { answerOpenDialog, sessionWd, sleep, until } from './xtools.mjs';

const ANON_KEY = 'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoiYW5vbiJ9.e2e-public-key';

async function openSettings(app) {
  await clickText(app, 'Settings', { css: 'nav button' });
  await find(app, 'section[aria-label="Settings"]');
}

async function ask(app, question) {
  await type(app, 'textarea[aria-label="Message"]', question);
  await clickText(app, 'Send');
}

const lastAssistant = (app) => app.exec(`const m = [...document.querySelectorAll('.message.assistant, [data-role="assistant"]')]; return m.length ? m.at(-1).innerText : null;`);

test('sign in, sync both ways, relay, restart, upload and sign out', async (t) => {
  const service = await fakeAccountService({
    anonKey: ANON_KEY,
    users: [{ email: 'alice@example.com', password: 'correct horse', fullName: 'Alice Example' }],
  });
  const provider = await fakeAnthropic({ reply: 'Answer with your own key.' });
  t.after(() => Promise.all([service.close(), provider.close()]));
  const alice = service.userId('alice@example.com');
  // What another client stored: no keys yet, a model, tracked jobs, a template, career pages.
  service.rows.set(alice, {
    user_id: alice,
    api_keys: { anthropicKey: '', openaiKey: '', geminiKey: '' },
    selected_model: 'claude-haiku',
    source: 'extension',
    app_data: {
      tracked_jobs: [{ id: 'j1', title: 'Staff Engineer' }],
      cv_template: { file_name: 'layout.pdf', sections: [] },
      career_pages: [{ id: 'acme01', url: 'https://boards.example.com/acme', label: 'Acme', lastCrawledAt: null }],
    },
    resume_text: null,
  });

  const app = await startApp(t, {
    env: { CORVANE_SUPABASE_URL: service.url, CORVANE_SUPABASE_ANON_KEY: ANON_KEY, CORVANE_ANTHROPIC_URL: provider.url },
  });
  await openSettings(app);
  await find(app, 'input[placeholder="Email"]');
  await app.screenshot('account-signed-out');

  // A wrong password: the service's message under the form, the fields kept.
  await type(app, 'input[placeholder="Email"]', 'alice@example.com');
  await type(app, 'input[placeholder="Password"]', 'wrong');
  await clickText(app, 'Sign In');
  await waitForText(app, 'Invalid login credentials');
  assert.equal(await app.exec(`return document.querySelector('input[placeholder="Email"]').value`), 'alice@example.com');
  await app.screenshot('account-sign-in-error');

  // Signing in runs the Sync flow: pull, merge, push.
  await type(app, 'input[placeholder="Password"]', 'correct horse');
  await app.exec(`document.querySelector('input[placeholder="Password"]').form.requestSubmit()`);
  await waitForText(app, 'Synced successfully!');
  await waitForText(app, 'Alice Example');
  await sleep(300);
  await app.screenshot('account-synced');
  let row = service.rows.get(alice);
  assert.equal(row.source, 'desktop');
  assert.equal(row.selected_model, 'claude-haiku');
  assert.equal(row.resume_text, null);
  assert.deepEqual(row.app_data.tracked_jobs, [{ id: 'j1', title: 'Staff Engineer' }], 'other clients\' data survives the push');
  assert.deepEqual(row.app_data.cv_template, { file_name: 'layout.pdf', sections: [] });
  assert.equal(row.app_data.career_pages[0].url, 'https://boards.example.com/acme', 'the merged career pages are pushed back');
  assert.equal((await app.invoke('load_settings')).ok?.selectedModel, 'claude-haiku', 'the row\'s model reached the core');

  // A model choice is pushed at once, so no later pull brings the older one back.
  await app.exec(`const s = document.querySelector('.model-selector select');
    s.value = 'claude-opus'; s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await until(() => service.rows.get(alice).selected_model === 'claude-opus', 'the model choice to reach the row');

  // "Save Settings" settles on the core's answer; the push reports on a line of its own.
  let releaseWrite;
  service.table.hold = new Promise((r) => (releaseWrite = r));
  await clickText(app, 'Save Settings');
  await waitForText(app, 'Settings saved!');
  await app.waitFor(`[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Save Settings' && !b.disabled)`);
  assert.ok(!(await textOf(app, 'section[aria-label="Settings"]')).includes('Synced to your Corvane account.'));
  service.table.hold = null;
  releaseWrite();
  await waitForText(app, 'Synced to your Corvane account.');

  // No key of her own: the chat asks the relay, which streams fragment by fragment.
  let release;
  service.relay.hold = new Promise((r) => (release = r));
  service.relay.texts = ['Practise', ' the STAR', ' method.'];
  await clickText(app, 'AI Chat', { css: 'nav button' });
  await ask(app, 'How do I answer behavioural questions?');
  await until(async () => (await lastAssistant(app))?.includes('Practise'), 'the first relay fragment');
  assert.ok(!(await lastAssistant(app)).includes('STAR'), 'the first fragment shows before the rest arrives');
  release();
  await until(async () => (await lastAssistant(app))?.includes('Practise the STAR method.'), 'the whole relay answer');
  assert.equal(service.relay.requests.length, 1);
  assert.equal(service.relay.requests[0].feature, 'chat');
  assert.equal(service.relay.requests[0].prompt, 'How do I answer behavioural questions?');
  assert.equal(provider.requests.length, 0);

  // Another client adds a key; Sync brings it into the panel and into the core.
  service.rows.set(alice, { ...service.rows.get(alice), api_keys: { anthropicKey: 'sk-ant-synced', openaiKey: '', geminiKey: '' } });
  await openSettings(app);
  await clickText(app, 'Sync');
  await waitForText(app, 'Synced successfully!');
  assert.equal(await app.exec(`return document.querySelector('input[name="anthropicKey"]').value`), 'sk-ant-synced');
  assert.equal((await app.invoke('load_settings')).ok?.anthropicKey, 'sk-ant-synced');
  await clickText(app, 'AI Chat', { css: 'nav button' });
  await ask(app, 'Tell me about yourself');
  await until(async () => (await lastAssistant(app))?.includes('Answer with your own key.'), 'the provider answer');
  assert.equal(provider.requests[0].headers['x-api-key'], 'sk-ant-synced');

  // After a restart the session is still there; the row is pulled, not pushed.
  const before = service.tableRequests().length;
  await app.restart();
  await until(() => service.tableRequests().length > before, 'the start-up pull');
  await openSettings(app);
  await waitForText(app, 'Signed in');
  assert.equal((await app.invoke('load_settings')).ok?.selectedModel, 'claude-opus', 'the pull kept the newest choice');
  // The rest runs at the window's minimum size.
  await sessionWd(app, 'POST', '/window/rect', { width: 600, height: 500 });
  await app.waitFor('window.innerWidth <= 600');
  await sleep(300);
  await app.screenshot('account-signed-in-min');
  const sinceRestart = service.tableRequests().slice(before);
  assert.ok(sinceRestart.every((r) => r.method === 'GET'), JSON.stringify(sinceRestart));

  // A resume upload pushes the text.
  const dir = mkdtempSync(join(tmpdir(), 'corvane-account-'));
  const resume = join(dir, 'alice.txt');
  writeFileSync(resume, 'Alice Example\nStaff engineer, ten years of distributed systems.\n');
  await clickText(app, 'Upload Resume (PDF/DOCX)');
  await answerOpenDialog(app, resume);
  await waitForText(app, 'Resume uploaded successfully!');
  await until(() => service.rows.get(alice).resume_text?.includes('ten years of distributed systems'), 'the resume push');
  row = service.rows.get(alice);
  assert.deepEqual(row.app_data.tracked_jobs, [{ id: 'j1', title: 'Staff Engineer' }]);

  // Signing out keeps what is on this machine.
  await clickText(app, 'Sign Out');
  await find(app, 'input[placeholder="Email"]');
  assert.ok(service.requests.some((r) => r.url.startsWith('/auth/v1/logout')));
  assert.equal(await app.exec(`return document.querySelector('input[name="anthropicKey"]').value`), 'sk-ant-synced');
  assert.ok((await app.invoke('get_resume_text')).ok.includes('ten years'));
  await app.screenshot('account-signed-out-min');
  await app.restart();
  await openSettings(app);
  await find(app, 'input[placeholder="Email"]');
});

test('a build without an account service says so and contacts nothing', async (t) => {
  // An address but no public key is no service: nothing may reach the address.
  const service = await fakeAccountService({ anonKey: ANON_KEY });
  t.after(() => service.close());
  const app = await startApp(t, { env: { CORVANE_SUPABASE_URL: service.url, CORVANE_SUPABASE_ANON_KEY: '' } });
  await openSettings(app);
  await waitForText(app, 'Account sync is not set up in this build.');
  assert.equal(await app.exec(`return document.querySelector('input[placeholder="Email"]')`), null);
  assert.equal(await app.exec(`return document.querySelector('#account-heading').textContent`), 'Corvane Account');
  await app.screenshot('account-not-set-up');
  await clickText(app, 'AI Chat', { css: 'nav button' });
  await ask(app, 'Hello?');
  await until(async () => (await lastAssistant(app))?.includes('Sign in to your Corvane account'), 'the sign-in notice');
  assert.deepEqual(service.requests, []);
});
