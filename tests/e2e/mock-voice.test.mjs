// Answering a mock interview question by voice: the app's microphone is a private
// PulseAudio fed with an espeak-ng recording. What is judged is the plumbing
// (interim words while speaking, final words added after what was typed, "Stop &
// Submit" sending the recognised answer for evaluation, the microphone released),
// not how well the offline recogniser understands synthetic speech.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, wd } from './harness.mjs';
import { startPulse } from './pulse.mjs';
import { fakeAnthropic, settingsWith } from './fakes.mjs';
import { clickText, find, type, waitForText } from './ui.mjs';
import { sleep, until } from './xtools.mjs';

const SPOKEN = 'I rebuilt the release pipeline and cut deployment time in half';
const TYPED = 'In short:';
const QUESTION = 'Tell me about a process you improved.';

function replyTo(body) {
  const user = body.messages.at(-1).content;
  const text = typeof user === 'string' ? user : user.map((c) => c.text ?? '').join('');
  if (text.startsWith('You are conducting')) return QUESTION;
  if (text.startsWith('Score this interview answer')) return 'SCORE: 88\n\n**Strengths:**\n- Measurable result';
  return 'OK';
}

let pulse;
let wav;

before(async () => {
  pulse = await startPulse();
  const dir = mkdtempSync(join(tmpdir(), 'corvane-mock-voice-'));
  wav = join(dir, 'answer.wav');
  execFileSync('espeak-ng', ['-s', '140', '-w', join(dir, 'raw.wav'), SPOKEN]);
  execFileSync('sox', [join(dir, 'raw.wav'), wav, 'pad', '0.3', '0']);
});

after(() => pulse?.stop());

const words = (text) => text.trim().split(/\s+/).filter(Boolean).length;

async function setWindowSize(app, width, height) {
  await wd(app.base, 'POST', `/session/${app.session}/window/rect`, { width, height }).catch(() => {});
  await app.waitFor(`window.innerWidth <= ${width} && window.innerHeight <= ${height}`, 5000).catch(() => {});
  await sleep(300);
}

test('a spoken answer: interim words, then Stop & Submit sends the recognised answer for evaluation', async (t) => {
  const fake = await fakeAnthropic({ reply: replyTo });
  t.after(() => fake.close());
  const app = await startApp(t, { env: { PULSE_SERVER: pulse.server, CORVANE_ANTHROPIC_URL: fake.url } });
  assert.deepEqual(await app.invoke('save_settings', { settings: settingsWith() }), { ok: null });
  await app.exec('window.__beforeReload = true; location.reload(); return true;');
  await app.waitFor('!window.__beforeReload && !!window.__corvane && document.readyState === "complete" && !!document.querySelector(".sidebar")', 30000);

  await clickText(app, 'Mock Interview', { css: '.sidebar button' });
  await clickText(app, 'Start Mock Interview');
  await waitForText(app, QUESTION, { timeoutMs: 30000 });
  await type(app, '#mock-answer', TYPED);

  // Every interim text shown under the answer box, as it appears.
  await app.exec(`
    window.__interims = [];
    new MutationObserver(() => {
      const text = document.querySelector('.answer .interim')?.textContent;
      if (text && window.__interims.at(-1) !== text) window.__interims.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;`);
  await clickText(app, 'Voice', { css: '.answer button', timeoutMs: 30000 });
  await waitForText(app, 'Listening... Speak your answer', { css: '.answer' });
  assert.equal(await app.exec(`return document.querySelector('#mock-answer').placeholder`), 'Speak your answer — text will appear here...');
  await until(() => pulse.sourceOutputs() === 1, 'the microphone to open', 60000);
  await pulse.play(wav);
  await until(
    async () => (await app.exec(`return document.querySelector('#mock-answer').value`)).length > TYPED.length + 3,
    'recognised words in the answer box',
    60000,
  );
  assert.ok((await app.exec('return window.__interims')).length > 0, 'no interim text was shown while speaking');
  await find(app, '.answer .confidence-meter');

  await app.screenshot('mock-voice-listening');
  await setWindowSize(app, 600, 500);
  await app.screenshot('mock-voice-listening-small');
  await setWindowSize(app, 900, 700);

  await clickText(app, 'Stop & Submit', { css: '.answer button' });
  await waitForText(app, '88/100', { css: '.feedback-card', timeoutMs: 30000 });
  await until(() => pulse.sourceOutputs() === 0, 'the microphone to be released', 30000);

  // The evaluation prompt carries what was typed followed by the recognised words.
  const prompts = fake.requests.map((_, i) => fake.prompt(i).user);
  const evaluation = prompts.find((p) => p.startsWith('Score this interview answer'));
  assert.ok(evaluation, `no evaluation prompt among ${prompts.length} requests`);
  const answer = /\nCandidate's Answer: (.*)\n/.exec(evaluation)?.[1] ?? '';
  assert.ok(evaluation.includes(`Question: ${QUESTION}\n`), evaluation);
  assert.ok(answer.startsWith(`${TYPED} `), `answer "${answer}"`);
  const n = words(answer.slice(TYPED.length));
  // Synthetic speech on a loaded machine loses words: ask for a few, and never more than
  // were spoken, which would mean the dictation was appended twice.
  assert.ok(n >= 3 && n <= words(SPOKEN) * 1.4, `recognised "${answer}" (${n} words)`);
  // Let the feedback card paint before the picture is taken.
  await sleep(800);
  await app.screenshot('mock-voice-feedback');
});
