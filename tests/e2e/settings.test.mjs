// The settings panel, the two document cards and the cheat sheet, driven as a
// person would: typing into the panel, picking files in the real GTK file
// chooser (typed path + Return, through xdotool), dropping a file on a card.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { poll, removeDir, startApp } from './harness.mjs';
import { DEFAULT_SETTINGS } from './fakes.mjs';
import { click, clickText, find, findByText, textOf, type, waitForText } from './ui.mjs';
import { answerOpenDialog, sessionWd, until } from './xtools.mjs';

// The documents this suite uploads ship with the repository.
const FIXTURES = new URL('../fixtures', import.meta.url).pathname;

async function openPanel(app, label) {
  await clickText(app, label, { css: 'nav button' });
  await find(app, `section[aria-label="${label}"]`);
}

// A 2×2 PNG: the picture a CV with a photo carries.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGM4EaABRAwQCgAljgUBqTNxyAAAAABJRU5ErkJggg==',
  'base64',
);

/** A copy of a DOCX fixture with a photo in its media folder. */
function docxWithPhoto(dir) {
  const path = join(dir, 'photo-cv.docx');
  copyFileSync(join(FIXTURES, 'docs/cvextract__Sarah_Connor_CV.docx'), path);
  mkdirSync(join(dir, 'word/media'), { recursive: true });
  writeFileSync(join(dir, 'word/media/image1.png'), PNG);
  execFileSync('zip', ['-q', path, 'word/media/image1.png'], { cwd: dir });
  return path;
}

/** Drops a file `name` holding `bytes` on the upload zone whose text contains `zoneText`. */
async function dropFile(app, zoneText, name, bytes) {
  await app.exec(
    `const [zoneText, name, base64] = arguments;
     const zone = [...document.querySelectorAll('[role="button"]')].find((e) => e.textContent.includes(zoneText));
     const data = new DataTransfer();
     data.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
     zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true }));
     zone.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));`,
    [zoneText, name, Buffer.from(bytes).toString('base64')],
  );
}

/**
 * Waits until every model's name fits the toolbar's selector, measured in the
 * selector's own font; the time-out names the widest and the room it had.
 */
async function modelNamesFit(app) {
  // The toolbar lays itself out again once it has seen its new width.
  const measure = () =>
    app.exec(`const s = document.querySelector('.model-selector select');
    const cs = getComputedStyle(s);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = cs.fontWeight + ' ' + cs.fontSize + ' ' + cs.fontFamily;
    const room = s.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    const widest = [...s.options].map((o) => [o.text, Math.ceil(ctx.measureText(o.text).width)]).sort((a, b) => b[1] - a[1])[0];
    const box = s.getBoundingClientRect();
    return { fits: widest[1] <= room && box.right <= window.innerWidth, widest, room };`);
  return poll(measure, (v) => v.fits, { what: 'every model name to fit the toolbar', timeoutMs: 5000 });
}

async function resizeTo(app, width, height) {
  await sessionWd(app, 'POST', '/window/rect', { width, height });
  await app.waitFor(`window.innerWidth === ${width}`);
}

/** The widths of the side panel and the chat column beside it, null for one not shown. */
function columns(app) {
  return app.exec(`const width = (css) => {
      const e = document.querySelector(css);
      return e?.offsetParent ? e.getBoundingClientRect().width : null;
    };
    return { panel: width('.side-panel'), chat: width('.main-area') };`);
}

/** The toolbar's menu holds the buttons it had no room for, and they work. */
async function clearChatFromMenu(app) {
  await click(app, await findByText(app, 'More actions'));
  await click(app, await findByText(app, 'Clear chat', { css: '[role="menuitem"]' }));
  await app.waitFor(`!document.querySelector('[role="menu"]')`);
}

/** Records the names of the commands the page sends from now on. */
async function recordCommands(app) {
  await app.exec(`
    const h = window.webkit.messageHandlers.corvane;
    const send = h.postMessage.bind(h);
    window.__sent = [];
    h.postMessage = (m) => { if (m.cmd) window.__sent.push(m.cmd); return send(m); };`);
}

test('keys, crawl credentials and model are saved from the panel', async (t) => {
  const app = await startApp(t);
  await openPanel(app, 'Settings');
  await app.screenshot('settings-empty');

  await type(app, 'input[name="anthropicKey"]', 'sk-ant-e2e-key');
  await type(app, 'input[name="geminiKey"]', 'gemini-without-prefix');
  await type(app, 'input[name="openaiKey"]', '  sk-openai-e2e');
  await type(app, 'input[name="cloudflareAccountId"]', 'acc-123');
  await type(app, 'input[name="cloudflareApiToken"]', 'cf-token');
  await waitForText(app, 'Google API keys start with "AIza"');
  const text = await textOf(app, 'section[aria-label="Settings"]');
  assert.ok(!text.includes('Anthropic keys start with'), text);
  assert.ok(!text.includes('OpenAI keys start with'), text);
  assert.ok(text.includes('Unsaved changes'), text);
  await app.screenshot('settings-warning');

  // Edits not yet saved survive closing the panel and stay marked.
  await clickText(app, 'Close', { css: 'section[aria-label="Settings"] button' });
  await app.waitFor(`!document.querySelector('section[aria-label="Settings"]')`);
  await openPanel(app, 'Settings');
  assert.equal(await app.exec(`return document.querySelector('input[name="anthropicKey"]').value`), 'sk-ant-e2e-key');
  await waitForText(app, 'Unsaved changes');

  // Beside the open panel, at the default size, the toolbar keeps the model's name readable.
  await modelNamesFit(app);
  await clearChatFromMenu(app);

  // The model list saves at once: the core has the choice before "Save Settings".
  await app.exec(`const s = document.querySelector('select[name="selectedModel"]');
    s.value = 'gpt53'; s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await until(async () => (await app.invoke('load_settings')).ok?.selectedModel === 'gpt53', 'the model to be saved');
  assert.equal((await app.invoke('load_settings')).ok.anthropicKey, '', 'typed keys wait for "Save Settings"');
  assert.equal(await app.exec('return document.querySelector(".model-selector select").value'), 'gpt53');

  // A slow save shows "Saving..." on a disabled button.
  await app.exec(`
    const h = window.webkit.messageHandlers.corvane;
    const send = h.postMessage.bind(h);
    h.postMessage = (m) => m.cmd === 'save_settings' ? new Promise((r) => setTimeout(r, 1500)).then(() => send(m)) : send(m);`);
  await clickText(app, 'Save Settings');
  await findByText(app, 'Saving...');
  assert.equal(await app.exec(`return [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Saving...')).disabled`), true);
  await app.screenshot('settings-saving');
  await waitForText(app, 'Settings saved!');
  const savedAt = Date.now();
  assert.ok(!(await textOf(app, 'section[aria-label="Settings"]')).includes('Unsaved changes'));
  await app.screenshot('settings-saved');
  await until(async () => !(await textOf(app, 'body')).includes('Settings saved!'), 'the confirmation to go', 6000);
  const shown = Date.now() - savedAt;
  assert.ok(shown > 1500 && shown < 5000, `shown for ${shown} ms`);

  assert.deepEqual((await app.invoke('load_settings')).ok, {
    ...DEFAULT_SETTINGS,
    anthropicKey: 'sk-ant-e2e-key',
    geminiKey: 'gemini-without-prefix',
    openaiKey: '  sk-openai-e2e',
    cloudflareAccountId: 'acc-123',
    cloudflareApiToken: 'cf-token',
    selectedModel: 'gpt53',
    hotkeys: DEFAULT_SETTINGS.hotkeys,
  });

  await openPanel(app, 'Cheat Sheet');
  await app.screenshot('cheatsheet');
  await type(app, 'input[type="search"]', 'HEAP');
  await waitForText(app, 'Heap / Priority Queue');
  await app.screenshot('cheatsheet-search');

  // The same views at the window's minimum size.
  await resizeTo(app, 600, 500);
  await app.screenshot('cheatsheet-min');
  await openPanel(app, 'Settings');
  await app.screenshot('settings-min');
  // No room for a readable chat beside the panel: the panel fills, the chat waits for it to close.
  assert.deepEqual(await columns(app), { panel: 400, chat: null });
  // The narrowest window with both: each at its minimum, the toolbar at its narrowest.
  await resizeTo(app, 650, 500);
  assert.deepEqual(await columns(app), { panel: 250, chat: 196 });
  await modelNamesFit(app);
  await clearChatFromMenu(app);
  await app.screenshot('settings-narrowest');
  // Wide again, the panel is back at its own width.
  await resizeTo(app, 900, 700);
  assert.deepEqual(await columns(app), { panel: 400, chat: 296 });
});

test('documents: dialog uploads, restart, removal, size limit and a dropped file', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-docs-'));
  const runtime = mkdtempSync(join(tmpdir(), 'corvane-runtime-'));
  t.after(() => {
    for (const d of [dir, runtime]) removeDir(d);
  });
  const resume = join(dir, 'jane-resume.docx');
  copyFileSync(join(FIXTURES, 'docs/SoupBoss__01-Accountant.docx'), resume);
  const template = join(dir, 'layout.pdf');
  copyFileSync(join(FIXTURES, 'docs/Resume-Matcher__john_doe.pdf'), template);
  const big = join(dir, 'big.pdf');
  writeFileSync(big, '');
  truncateSync(big, 10 * 1024 * 1024 + 1);

  const app = await startApp(t, { env: { XDG_RUNTIME_DIR: runtime } });
  await openPanel(app, 'Settings');
  await click(app, await findByText(app, 'Upload Resume (PDF/DOCX)'));
  await answerOpenDialog(app, resume);
  await waitForText(app, 'Resume uploaded successfully!');
  await waitForText(app, 'jane-resume.docx');
  assert.match((await app.invoke('get_resume_text')).ok, /Accountant/i);

  await click(app, await findByText(app, 'Upload CV Template (PDF/DOCX)'));
  await answerOpenDialog(app, template);
  await waitForText(app, 'Detected sections:', { timeoutMs: 30000 });
  const stored = JSON.parse((await app.invoke('get_cv_template')).ok);
  const tags = async () => app.exec(`return [...document.querySelectorAll('.preview .tag')].map((e) => e.textContent)`);
  assert.deepEqual(await tags(), stored.sections.map((s) => s.title));
  assert.ok(stored.sections.length > 0);
  const hasPhoto = stored.contact_layout.includes_photo && !!stored.contact_layout.photo_base64;
  assert.equal(await app.exec('return !!document.querySelector(\'img[alt="CV Photo"]\')'), hasPhoto);
  await app.exec(`document.querySelector('.preview').scrollIntoView({ block: 'center' })`);
  await app.screenshot('settings-documents');

  await app.restart();
  await openPanel(app, 'Settings');
  await waitForText(app, 'jane-resume.docx');
  await waitForText(app, 'layout.pdf');
  assert.deepEqual(await tags(), stored.sections.map((s) => s.title));

  await click(app, await findByText(app, 'Remove resume'));
  await findByText(app, 'Upload Resume (PDF/DOCX)');
  assert.deepEqual(await app.invoke('get_resume_text'), { ok: null });

  // Ten MiB and one byte: refused with the size, and the core never sees it.
  await recordCommands(app);
  await click(app, await findByText(app, 'Upload Resume (PDF/DOCX)'));
  await answerOpenDialog(app, big);
  await waitForText(app, 'File is too large (10.0MB). Maximum size is 10MB.');
  assert.ok(!(await app.exec('return window.__sent')).includes('upload_resume'));

  // A dropped text file is uploaded like a chosen one.
  await dropFile(app, 'Upload Resume', 'dropped notes.txt', Buffer.from('Jane Doe\nDropped resume'));
  await waitForText(app, 'Resume uploaded successfully!');
  await waitForText(app, 'dropped notes.txt');
  assert.deepEqual(await app.invoke('get_resume_text'), { ok: 'Jane Doe\nDropped resume' });
  assert.equal(await app.exec('return location.protocol'), 'corvane:');
  const [drops] = readdirSync(runtime).filter((n) => n.startsWith('app.corvane-drops-'));
  assert.ok(drops, 'the dropped file is kept under XDG_RUNTIME_DIR');
  assert.equal(statSync(join(runtime, drops)).mode & 0o777, 0o700);

  // A template with a photo, dropped on its zone: the photo shows beside the sections.
  await click(app, await findByText(app, 'Remove template'));
  await dropFile(app, 'Upload CV Template', 'photo-cv.docx', readFileSync(docxWithPhoto(dir)));
  await waitForText(app, 'CV template uploaded successfully!', { timeoutMs: 30000 });
  await waitForText(app, 'photo-cv.docx');
  await app.waitFor(`document.querySelector('img[alt="CV Photo"]')?.src.startsWith('data:image/png;base64,')`);
  await app.waitFor(`document.querySelector('img[alt="CV Photo"]').naturalWidth > 0`);
  await app.exec(`document.querySelector('.preview').scrollIntoView({ block: 'center' })`);
  await app.screenshot('settings-template-photo');

  await app.quit();
  await until(() => !existsSync(join(runtime, drops)), 'the dropped files to be removed at exit', 10000);
});
