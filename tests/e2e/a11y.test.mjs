// Accessibility of the real app: axe-core run in the page on every view, empty
// and filled, in both windows and at the smallest window size; and the main road
// (set a key, analyse a job, ask a question) walked with the keyboard alone.
// One app start serves the whole file: the keyboard road fills the views the
// second axe pass looks at.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { removeDir, startApp, wd } from './harness.mjs';
import { fakeAnthropic } from './fakes.mjs';
import { clickText, fill, textOf, type, waitForText } from './ui.mjs';
import { overlayHandle, sessionWd, sleep } from './xtools.mjs';

// axe-core is one of the page's dev packages; its bundle is handed to the page
// through WebDriver's execute-script, so the page's own script policy stays as it is.
const AXE = readFileSync(createRequire(new URL('../../ui/package.json', import.meta.url)).resolve('axe-core/axe.min.js'), 'utf8');
const FAILING = new Set(['serious', 'critical']);

const FENCE = '```';
const ANALYSIS =
  `${FENCE}json\n{"score": 72, "matching": ["Python", "Kafka"], "missing": ["Scala"], "suggestions": ["Mention the Kafka migration"]}\n${FENCE}\n\n` +
  '## Overall Assessment\nA good fit for the data platform role.';
const QUESTIONS = ['Tell me about a time you resolved a conflict.', 'Describe a project you led.', 'When did you fail?'];
const CHAT_ANSWER = 'Lead with the result, then give the context in two sentences.';
const DESCRIPTION = 'We are hiring a data platform engineer to build streaming pipelines with Kafka and Scala.';

function replyTo(body) {
  const content = body.messages[0].content;
  const text = typeof content === 'string' ? content : content.map((c) => c.text ?? '').join('');
  if (text.startsWith('Compare this job description')) return ANALYSIS;
  if (text.startsWith('You are conducting')) return QUESTIONS[(text.match(/\n- /g) ?? []).length] ?? QUESTIONS[0];
  if (text.startsWith('Score this interview answer')) return 'SCORE: 80\n\n**Strengths:**\n- Specific example';
  if (text.startsWith('Summarize this mock')) return 'Solid, structured answers overall.';
  return CHAT_ANSWER;
}

let ai;
let app;
let home;
const found = []; // every axe violation seen, with the view it was seen on

before(async () => {
  ai = await fakeAnthropic({ reply: replyTo, chunk: 16, pauseMs: 10 });
  // A resume but no key: the keyboard road starts by typing one.
  home = mkdtempSync(join(tmpdir(), 'corvane-e2e-'));
  mkdirSync(join(home, 'app.corvane'), { recursive: true });
  writeFileSync(
    join(home, 'app.corvane', 'settings.json'),
    JSON.stringify({ resume_text: 'Avery Morgan\nBackend engineer, Python, Kafka', resume_file_name: 'resume.txt' }),
  );
  app = await startApp(null, { env: { CORVANE_ANTHROPIC_URL: ai.url }, dataHome: home });
  await setWindowSize(900, 700);
});

after(async () => {
  // The rules found, grouped, whatever the outcome: the list is what a reader of the log wants.
  const byRule = new Map();
  for (const v of found) {
    const entry = byRule.get(v.id) ?? { impact: v.impact, help: v.help, views: new Set(), targets: new Set() };
    entry.views.add(v.view);
    for (const n of v.nodes) entry.targets.add(n.target);
    byRule.set(v.id, entry);
  }
  const lines = [...byRule].map(
    ([id, e]) => `  [${e.impact}] ${id}: ${e.help}\n    on: ${[...e.views].join(', ')}\n    at: ${[...e.targets].join(' | ')}`,
  );
  console.log(lines.length ? `axe found:\n${lines.sort().join('\n')}` : 'axe found no violations');
  await app?.close();
  await ai?.close();
  removeDir(home);
});

async function setWindowSize(width, height) {
  await wd(app.base, 'POST', `/session/${app.session}/window/rect`, { width, height }).catch(() => {});
  await app.waitFor(`window.innerWidth <= ${width} && window.innerHeight <= ${height}`, 5000).catch(() => {});
  await sleep(300);
}

/** Runs axe on the current window's page as it is now; records what it finds and returns the failing part. */
async function audit(view) {
  if (!(await app.exec('return !!window.axe'))) await app.exec(`${AXE}\nwindow.axe = axe; return true;`);
  // Transitions settle first, so colours are measured as they end.
  await sleep(350);
  const result = await app.execAsync(
    `const done = arguments[arguments.length - 1];
     axe.run(document, { resultTypes: ['violations'] }).then(
       (r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help,
         nodes: v.nodes.map((n) => ({ target: n.target.join(' '), summary: n.failureSummary })) }))),
       (e) => done({ error: String(e) }));`,
  );
  assert.ok(Array.isArray(result), `axe did not run on ${view}: ${JSON.stringify(result)}`);
  for (const v of result) found.push({ ...v, view });
  return result.filter((v) => FAILING.has(v.impact));
}

/** Audits each view in turn and fails once, listing every serious or critical finding with its nodes. */
async function auditAll(views) {
  const failures = [];
  for (const [name, show] of views) {
    await show();
    for (const v of await audit(name))
      failures.push(`${name}: [${v.impact}] ${v.id}: ${v.help}\n${v.nodes.map((n) => `    ${n.target}: ${n.summary}`).join('\n')}`);
  }
  assert.deepEqual(failures, [], failures.join('\n'));
}

// The sidebar's entries as the page lists them.
async function sidebarEntries() {
  return app.exec('return [...document.querySelectorAll("nav button")].map((b) => b.innerText.trim())');
}

async function showEntry(label) {
  // The open panel is closed first, so a click always opens.
  await app.exec('document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))');
  await clickText(app, label, { css: 'nav button' });
  await app.waitFor(
    `(() => { const b = [...document.querySelectorAll('nav button')].find((e) => e.innerText.trim() === ${JSON.stringify(label)});
      return b && b.getAttribute('aria-current') === 'page'; })()`,
  );
  await sleep(300);
}

// WebDriver key codes.
const KEY = {
  Tab: '\uE004',
  Enter: '\uE007',
  Escape: '\uE00C',
  Shift: '\uE008',
  Control: '\uE009',
};

/** Presses keys as the keyboard would, to whatever has the focus; `chord` keys are held around the others. */
async function press(keys, chord = []) {
  const actions = [
    ...chord.map((k) => ({ type: 'keyDown', value: k })),
    ...[...keys].flatMap((k) => [
      { type: 'keyDown', value: k },
      { type: 'keyUp', value: k },
    ]),
    ...[...chord].reverse().map((k) => ({ type: 'keyUp', value: k })),
  ];
  await wd(app.base, 'POST', `/session/${app.session}/actions`, {
    actions: [{ type: 'key', id: 'keyboard', actions }],
  });
  await wd(app.base, 'DELETE', `/session/${app.session}/actions`);
}

/** What has the focus, described as a person would read it. */
async function focused() {
  return app.exec(`const e = document.activeElement;
    if (!e || e === document.body) return null;
    return { tag: e.tagName.toLowerCase(), name: e.getAttribute('name'), label: (e.getAttribute('aria-label') || e.innerText || e.placeholder || '').trim(),
             current: e.getAttribute('aria-current'), ring: getComputedStyle(e).outlineStyle !== 'none' || getComputedStyle(e).boxShadow !== 'none' };`);
}

/** Presses Tab (or Shift+Tab) until `wanted` accepts the focused element (maybe at once); fails after `limit` presses. */
async function tabTo(what, wanted, { back = false, limit = 40 } = {}) {
  for (let i = 0; i <= limit; i++) {
    const now = await focused();
    if (now && wanted(now)) return now;
    if (i < limit) await press([KEY.Tab], back ? [KEY.Shift] : []);
  }
  assert.fail(`${what} was not reached with ${limit} presses of ${back ? 'Shift+' : ''}Tab (focus on ${JSON.stringify(await focused())})`);
}

test('every view passes axe before anything is filled in', async () => {
  const entries = await sidebarEntries();
  assert.ok(entries.includes('Settings') && entries.includes('Job Analyzer'), entries.join(', '));
  await auditAll([['AI Chat', async () => {}], ...entries.filter((e) => e !== 'AI Chat').map((e) => [e, () => showEntry(e)])]);
  await showEntry('AI Chat');
});

test('keyboard only: set a key, analyse a job, go back to the chat and ask', async () => {
  // The description is copied first, as from another program: a field of the
  // test's own, Ctrl+A and Ctrl+C (the page may not write the clipboard itself).
  await app.exec(
    `const f = document.createElement('textarea');
     f.id = 'e2e-copy';
     f.value = arguments[0];
     document.body.append(f);
     f.focus();`,
    [DESCRIPTION],
  );
  await press('ac', [KEY.Control]);
  await app.exec('document.getElementById("e2e-copy").remove(); document.activeElement?.blur();');
  // Settings stands at the foot of the sidebar; the road there passes every entry before it.
  const settings = await tabTo('the Settings entry', (f) => f.tag === 'button' && f.label === 'Settings');
  assert.ok(settings.ring, 'the focused entry shows a focus ring');
  await app.screenshot('a11y-focus-entry');
  await press([KEY.Enter]);
  await app.waitFor('!!document.querySelector("section[aria-label=Settings]")');
  // The panel's first field takes the focus.
  await app.waitFor(
    'document.querySelector("section[aria-label=Settings]").contains(document.activeElement) && document.activeElement.matches("input, textarea, select")',
  );
  await tabTo('the Anthropic key field', (f) => f.name === 'anthropicKey', { limit: 15 });
  await press('sk-ant-keyboard');
  await app.screenshot('a11y-focus-field');
  await tabTo('"Save Settings"', (f) => f.label === 'Save Settings', { limit: 30 });
  await press([KEY.Enter]);
  await waitForText(app, 'Settings saved!');
  assert.equal((await app.invoke('load_settings')).ok.anthropicKey, 'sk-ant-keyboard');

  // Escape closes the panel and hands the focus back to its entry.
  await press([KEY.Escape]);
  await app.waitFor('!document.querySelector("section[aria-label=Settings]")');
  assert.deepEqual(await focused().then((f) => f && [f.tag, f.label]), ['button', 'Settings']);

  await tabTo('the Job Analyzer entry', (f) => f.label === 'Job Analyzer', { back: true, limit: 15 });
  await press([KEY.Enter]);
  await app.waitFor('!!document.querySelector("section[aria-label=\'Job Description Analyzer\']")');
  await app.waitFor('document.activeElement.matches("section[aria-label=\'Job Description Analyzer\'] input")');
  await tabTo('the description field', (f) => f.tag === 'textarea', { limit: 10 });
  await press('v', [KEY.Control]);
  await app.waitFor(`document.activeElement.value === ${JSON.stringify(DESCRIPTION)}`, 5000);
  await tabTo('"Analyze Job Match"', (f) => f.label === 'Analyze Job Match', { limit: 10 });
  await app.screenshot('a11y-focus-button');
  await press([KEY.Enter]);
  await waitForText(app, 'A good fit for the data platform role.');
  await waitForText(app, 'Strong Match');
  assert.equal(
    await app.exec('return document.querySelector(".score-card [role=img]").getAttribute("aria-label")'),
    'Match score 72 of 100, Strong',
  );

  await press([KEY.Escape]);
  await app.waitFor('!document.querySelector("section[aria-label=\'Job Description Analyzer\']")');
  assert.equal((await focused())?.label, 'Job Analyzer');
  await tabTo('the chat input', (f) => f.tag === 'textarea' && f.label === 'Message');
  await press('How do I open my answers?');
  await app.screenshot('a11y-focus-chat');
  // Shift+Enter is a new line, Enter sends.
  await press([KEY.Enter], [KEY.Shift]);
  await press('Briefly.');
  assert.equal(await app.exec('return document.activeElement.value'), 'How do I open my answers?\nBriefly.');
  await press([KEY.Enter]);
  await waitForText(app, CHAT_ANSWER, { css: '.messages' });
  // The live region announces the finished answer once, whole.
  await app.waitFor(
    `(document.querySelector('[aria-live="polite"].visually-hidden')?.textContent ?? '').includes(${JSON.stringify(CHAT_ANSWER)})`,
  );
  assert.equal(ai.prompt(ai.requests.length - 1).user.includes('How do I open my answers?\nBriefly.'), true);
});

test('filled views, the overlay and the smallest window pass axe', async () => {
  const mockToSummary = async () => {
    await showEntry('Mock Interview');
    await fill(app, 'input[type="range"]', '3');
    await clickText(app, 'Start Mock Interview');
    for (let i = 0; i < 3; i++) {
      await waitForText(app, QUESTIONS[i]);
      await type(app, '#mock-answer', `Answer ${i + 1}, with a clear result.`);
      await clickText(app, 'Submit Answer');
      await waitForText(app, '80/100', { css: '.feedback-card' });
      if (i === 0) await audit('Mock Interview, question with feedback').then((v) => assert.deepEqual(v, [], JSON.stringify(v, null, 1)));
      await clickText(app, i === 2 ? 'Finish Interview' : 'Next Question');
    }
    await waitForText(app, 'Solid, structured answers overall.');
    assert.deepEqual(
      await app.exec('return [...document.querySelectorAll(".scores [role=img]")].map((e) => e.getAttribute("aria-label"))'),
      ['Question 1: 80 of 100', 'Question 2: 80 of 100', 'Question 3: 80 of 100'],
    );
  };
  await auditAll([
    ['AI Chat with an answer', () => showEntry('AI Chat')],
    ['Job Analyzer with its score card', () => showEntry('Job Analyzer').then(() => waitForText(app, 'Strong Match'))],
    ['Settings with a key', () => showEntry('Settings')],
    ['Mock Interview summary', mockToSummary],
    [
      'History with entries',
      async () => {
        await clickText(app, 'Back to Chat');
        await clickText(app, 'Clear chat');
        await showEntry('History');
        await waitForText(app, 'Avg Score');
      },
    ],
    [
      'Job Analyzer at 600×500',
      async () => {
        await setWindowSize(600, 500);
        await showEntry('Job Analyzer');
      },
    ],
    ['AI Chat at 600×500', () => showEntry('AI Chat')],
  ]);
  await app.screenshot('a11y-small');
  await setWindowSize(900, 700);

  const main = await sessionWd(app, 'GET', '/window');
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  await sessionWd(app, 'POST', '/window', { handle: await overlayHandle(app, main) });
  await app.waitFor('document.readyState === "complete" && !!document.querySelector(".pill")');
  await auditAll([
    ['overlay collapsed', async () => {}],
    [
      'overlay expanded with an answer',
      async () => {
        await clickText(app, 'Toggle Chat');
        await type(app, '.chat-input textarea', 'One more question');
        await clickText(app, 'Send');
        await waitForText(app, CHAT_ANSWER, { css: '.messages' });
      },
    ],
  ]);
  await sessionWd(app, 'POST', '/window', { handle: main });
});
