// Cover letters, networking messages and debriefs against a fake provider: what
// the provider is asked, the text streaming into the panel, and what is kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { removeDir, startApp } from './harness.mjs';
import { fakeAnthropic, settingsWith } from './fakes.mjs';
import { clickText, fill, pasted, type, waitForText } from './ui.mjs';

const RESUME = 'Ada Lovelace\nSenior Platform Engineer\nBuilt queues at Acme.';
const LETTER_SYSTEM =
  'You are an expert career coach and professional cover letter writer. Write compelling, tailored cover letters that get interviews.';
const LETTER = 'Dear Hiring Team at Initech,\n\nI would love to build your platform.\n\nAda Lovelace';
const ANALYSIS = '## What Went Well\n\nYou explained **queues** clearly.';

/** A data folder whose store already holds the settings and the resume, as after a previous run. */
function preparedHome() {
  const home = mkdtempSync(join(tmpdir(), 'corvane-e2e-letters-'));
  mkdirSync(join(home, 'app.corvane'), { recursive: true });
  writeFileSync(
    join(home, 'app.corvane', 'settings.json'),
    JSON.stringify({ app_settings: settingsWith(), resume_text: RESUME, resume_file_name: 'ada.txt' }),
  );
  return home;
}

const value = (app, css) => app.exec('return document.querySelector(arguments[0])?.value ?? null', [css]);
const stored = (app, key) => app.exec('return JSON.parse(localStorage.getItem(arguments[0]) ?? "null")', [key]);

async function waitForValue(app, css, expected, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await value(app, css);
    if (last === expected) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(last, expected, `value of ${css}`);
}

const nav = (app, label) => clickText(app, label, { css: '.nav-item' });

test('cover letter: streamed from the standalone prompt, edited, saved and reopened after a restart', async (t) => {
  const fake = await fakeAnthropic({ reply: LETTER, chunk: 8, pauseMs: 120 });
  t.after(() => fake.close());
  const home = preparedHome();
  const app = await startApp(t, { dataHome: home, env: { CORVANE_ANTHROPIC_URL: fake.url } });
  // Registered after the app's own clean-up, so the folder goes once the app has stopped.
  t.after(() => removeDir(home));

  await nav(app, 'Cover Letter');
  await waitForText(app, 'Enter a job description above to generate a tailored cover letter using your resume.');
  await app.screenshot('letters-empty');
  await type(app, 'input[placeholder="e.g., Senior Engineer"]', 'Platform Engineer');
  await type(app, 'input[placeholder="e.g., Google"]', 'Initech');
  await fill(app, 'textarea[placeholder="Paste the job description here..."]', 'Run our queues.');
  await clickText(app, 'Generate Cover Letter');

  // The letter grows in the editor while the provider is still sending.
  await waitForText(app, 'AI is writing your cover letter...');
  await app.waitFor(`(document.querySelector('#cover-letter-text')?.value ?? '').length > 0`);
  const partial = await value(app, '#cover-letter-text');
  assert.ok(LETTER.startsWith(partial) && partial.length < LETTER.length, `partial text: ${JSON.stringify(partial)}`);
  // Typing cannot be lost to the next fragment: the editor is read-only while it streams, with Stop beside it.
  const editor = () =>
    app.exec(`return {
      readOnly: document.querySelector('#cover-letter-text').readOnly,
      stop: [...document.querySelectorAll('.draft button')].some((b) => b.textContent.trim() === 'Stop'),
    }`);
  assert.deepEqual(await editor(), { readOnly: true, stop: true });
  await app.screenshot('letters-busy');
  await waitForValue(app, '#cover-letter-text', LETTER);
  await app.waitFor(`!document.querySelector('#cover-letter-text').readOnly`, 5000);
  assert.deepEqual(await editor(), { readOnly: false, stop: false });

  assert.equal(fake.requests.length, 1);
  const { system, user } = fake.prompt(0);
  assert.equal(system, LETTER_SYSTEM);
  assert.equal(
    user,
    'Write a professional cover letter for the following job. Use my resume to highlight relevant experience.\n\n' +
      `=== JOB ===\nTitle: Platform Engineer\nCompany: Initech\nDescription: Run our queues.\n\n=== MY RESUME ===\n${RESUME}\n\n` +
      'Guidelines:\n- Professional but personable tone\n- Highlight 2-3 specific experiences that match the job requirements\n' +
      '- Keep it under 400 words\n- Address specific company or role details when possible\n' +
      '- Do NOT include placeholder brackets like [Your Name] - use actual details from the resume',
  );

  // An unsaved letter is still there after the panel was closed.
  await nav(app, 'Cover Letter');
  await nav(app, 'Cover Letter');
  await waitForValue(app, '#cover-letter-text', LETTER);

  await type(app, '#cover-letter-text', ' P.S. Edited by hand.', { clear: false });
  await clickText(app, 'Copy to clipboard');
  await waitForText(app, 'Copied');
  assert.equal(await pasted(app), `${LETTER} P.S. Edited by hand.`);
  await clickText(app, 'Save cover letter');
  await waitForText(app, 'Saved');
  await app.screenshot('letters-filled');
  const saved = await stored(app, 'corvane_cover_letters');
  assert.equal(saved.length, 1);
  assert.deepEqual(
    { jobTitle: saved[0].jobTitle, company: saved[0].company, content: saved[0].content },
    { jobTitle: 'Platform Engineer', company: 'Initech', content: `${LETTER} P.S. Edited by hand.` },
  );

  await app.restart();
  await nav(app, 'Cover Letter');
  await clickText(app, 'Saved (1)');
  await clickText(app, 'Platform Engineer', { css: 'button' });
  await waitForValue(app, '#cover-letter-text', `${LETTER} P.S. Edited by hand.`);
  assert.equal(await value(app, 'input[placeholder="e.g., Google"]'), 'Initech');
});

test('networking failure text, and a debrief through the coach prompt', async (t) => {
  const fake = await fakeAnthropic({
    reply: (body) => (String(body.system).includes('networking assistant') ? { status: 401, error: 'invalid x-api-key' } : ANALYSIS),
    chunk: 10,
  });
  t.after(() => fake.close());
  const home = preparedHome();
  const app = await startApp(t, { dataHome: home, env: { CORVANE_ANTHROPIC_URL: fake.url } });
  // Registered after the app's own clean-up, so the folder goes once the app has stopped.
  t.after(() => removeDir(home));

  await nav(app, 'Networking');
  await type(app, 'input[placeholder="e.g. Jane Smith"]', 'Jane Smith');
  await type(app, 'input[placeholder="e.g. Google"]', 'Initech');
  await clickText(app, 'Thank You', { css: '[role="tab"]' });
  await clickText(app, 'Generate Message');
  await waitForValue(app, '#outreach-text', 'Failed to generate message. Please check your API key and try again.');
  assert.equal(
    fake.prompt(0).user,
    'Write a professional thank you email after an interview.\nFrom: Ada Lovelace (Senior Platform Engineer).\n' +
      'To: Jane Smith,  at Initech.\nGuidelines: Under 200 words, reference specific discussion points, reiterate interest.',
  );
  await clickText(app, 'Save');
  await waitForText(app, 'Saved!');
  await waitForText(app, 'Recent Messages (1)');
  await waitForText(app, 'Jane Smith at Initech');
  await app.screenshot('outreach-error-saved');

  await nav(app, 'Debrief');
  await waitForText(app, 'After an interview, describe what happened to get AI feedback');
  await type(app, 'input[placeholder="e.g., Google"]', 'Initech');
  await fill(app, 'textarea[placeholder^="Describe the interview"]', 'They asked about queues; I drew the design.');
  await clickText(app, 'Analyze Interview');
  await waitForText(app, 'You explained queues clearly.');
  const html = await app.exec(`return document.querySelector('.analysis .markdown')?.innerHTML ?? ''`);
  assert.match(html, /<h2[^>]*>What Went Well<\/h2>/);
  assert.match(html, /<strong>queues<\/strong>/);

  const { system, user } = fake.prompt(1);
  assert.ok(system.startsWith('You are an expert interview coach'), system);
  assert.ok(system.includes(`=== USER'S RESUME ===\n${RESUME}\n=== END RESUME ===`), system);
  assert.ok(
    user.startsWith(
      'Analyze my post-interview recollection and provide actionable feedback.\n\n=== INTERVIEW DEBRIEF ===\n' +
        'Company: Initech\n\n\n\nThey asked about queues; I drew the design.\n=== END DEBRIEF ===\n\n' +
        `=== MY RESUME ===\n${RESUME}\n=== END RESUME ===\n\nProvide a thorough analysis with these sections:`,
    ),
    user,
  );

  await clickText(app, 'Save this debrief');
  await waitForText(app, 'Saved (1)');
  await clickText(app, 'New Debrief');
  await waitForText(app, 'After an interview, describe what happened');
  assert.equal(await value(app, 'input[placeholder="e.g., Google"]'), '');
  await clickText(app, 'Saved (1)');
  await waitForText(app, 'Initech - Interview');
  await app.screenshot('debrief-list');
  await clickText(app, 'Initech - Interview', { css: 'button' });
  await waitForText(app, 'You explained queues clearly.');
  assert.equal(await value(app, 'input[placeholder="e.g., Google"]'), 'Initech');
});
