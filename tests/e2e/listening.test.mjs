// Live listening end to end, on one app and one private PulseAudio: the call is
// what plays into the default output (a null sink, heard through its monitor),
// the user speaks into a virtual microphone (a second null sink's monitor,
// remapped into an ordinary source). Speech is espeak-ng. What is judged is the
// plumbing (transcript lines, the provider's requests, the streams left open),
// not how well the offline recogniser understands synthetic speech.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from './harness.mjs';
import { startPulse } from './pulse.mjs';
import { fakeAnthropic, settingsWith } from './fakes.mjs';
import { click, clickText, find, findByText, waitForText } from './ui.mjs';
import { overlayHandle, sessionWd, sleep, until } from './xtools.mjs';

const RESUME = 'Jane Doe. Staff engineer at Acme, led the payments team.';
const START = 'Start listening (Alt+L)';
const STOP = 'Stop listening (Alt+L)';

let pulse, app, fake, dir;
const wav = {};

function speech(name, ...parts) {
  // Each part is spoken text, or a pause in seconds.
  const files = parts.map((part, i) => {
    const file = join(dir, `${name}-${i}.wav`);
    if (typeof part === 'number') execFileSync('sox', ['-n', '-r', '22050', '-c', '1', '-b', '16', file, 'trim', '0', String(part)]);
    else execFileSync('espeak-ng', ['-s', '150', '-w', file, part]);
    return file;
  });
  wav[name] = join(dir, `${name}.wav`);
  execFileSync('sox', [...files, wav[name], 'pad', '0.3', '0']);
}

const pactl = (...args) => execFileSync('pactl', args, { env: pulse.env, stdio: ['ignore', 'pipe', 'ignore'] }).toString();

function play(name, device = 'speaker') {
  return new Promise((resolve, reject) => {
    const p = spawn('paplay', [`--device=${device}`, wav[name]], { env: pulse.env, stdio: 'ignore' });
    p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`paplay exited with ${code}`))));
  });
}

/** Recording streams of clients (the remapped microphone's own stream is the server's). */
const streams = () =>
  pactl('list', 'short', 'source-outputs')
    .split('\n')
    .filter((l) => l.includes('protocol-native')).length;

const lines = (speaker) =>
  app.exec(`return [...document.querySelectorAll('.live .line.${speaker}:not(.interim) .text')].map((e) => e.textContent)`);
const questions = () =>
  app.exec(`return [...document.querySelectorAll('*')].filter((e) => e.childElementCount === 0 && e.textContent.startsWith('[Interviewer] ')).map((e) => e.textContent.slice(14))`);

/** The question and the earlier turns of request `i`. */
function request(i) {
  const { messages, system } = fake.requests[i].json;
  const text = (m) => (typeof m.content === 'string' ? m.content : m.content.map((c) => c.text ?? '').join(''));
  return { question: text(messages[messages.length - 1]), history: messages.slice(0, -1).map(text), system: JSON.stringify(system) };
}

/** Plays a question until the interviewer's words show (the recogniser may hear nothing the first time). */
async function askAloud(name, device) {
  const before = (await lines('interviewer')).length;
  for (let attempt = 0; ; attempt++) {
    await play(name, device);
    try {
      await until(async () => (await lines('interviewer')).length > before, 'interviewer words', 15000);
      return;
    } catch (e) {
      if (attempt === 1) throw e;
    }
  }
}

/** Waits until no new request has come for `quietMs`. */
async function settled(quietMs = 2500) {
  let count = -1;
  await until(
    async () => {
      const now = fake.requests.length;
      const still = now === count;
      count = now;
      if (!still) await sleep(quietMs);
      return still;
    },
    'the requests to settle',
    60000,
  );
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'corvane-listen-'));
  speech('first', 'Tell me about a time you solved a hard problem at work');
  speech('breath', 'Tell me about a project', 0.4, 'that you are really proud of');
  speech('second', 'What would your last manager say about you');
  speech('third', 'Why do you want to work for our company');
  speech('mine', 'I think I would start with the design of the system');

  pulse = await startPulse();
  // A virtual microphone: what plays into "mic" is what the default input hears.
  pactl('load-module', 'module-null-sink', 'sink_name=mic', 'rate=16000', 'channels=1');
  pactl('load-module', 'module-remap-source', 'master=mic.monitor', 'source_name=virtmic');
  pactl('set-default-source', 'virtmic');

  fake = await fakeAnthropic({ reply: (_body, i) => `Answer number ${i + 1}, streamed to the overlay.`, chunk: 8 });
  app = await startApp(undefined, { env: { PULSE_SERVER: pulse.server, CORVANE_ANTHROPIC_URL: fake.url } });
  await app.invoke('save_settings', { settings: settingsWith() });
  await app.invoke('save_resume_text', { text: RESUME, fileName: 'resume.txt' });
  await app.exec('location.reload(); return true;');
  await app.waitFor('document.readyState === "complete" && !!document.querySelector("nav button")', 30000);
});

test('the settings offer the server\'s outputs and microphones, and keep the listening choices', async () => {
  await clickText(app, 'Settings', { css: 'nav button' });
  await find(app, 'select[name="callAudioSource"]');
  const options = (name) => app.exec(`return [...document.querySelectorAll('select[name="${name}"] option')].map((o) => [o.value, o.textContent])`);
  await until(async () => (await options('callAudioSource')).length > 1, 'the outputs to be listed');
  const outputs = await options('callAudioSource');
  assert.deepEqual(outputs[0], ['', 'Default output']);
  assert.ok(outputs.some(([v]) => v === 'speaker.monitor'), JSON.stringify(outputs));
  const microphones = (await options('microphoneSource')).map(([v]) => v);
  assert.ok(microphones.includes('virtmic') && !microphones.some((v) => v.endsWith('.monitor')), JSON.stringify(microphones));
  try {
    await app.exec(`const pause = document.querySelector('input[name="endSilenceMs"]');
      pause.value = '5000'; pause.dispatchEvent(new Event('change', { bubbles: true }));
      document.querySelector('input[name="transcribeUser"]').click();
      document.getElementById('settings-listening').scrollIntoView({ block: 'start' });
      return true;`);
    await sleep(300);
    await app.screenshot('listening-settings');
    await clickText(app, 'Save Settings');
    await waitForText(app, 'Settings saved!');
    const saved = (await app.invoke('load_settings')).ok;
    assert.equal(saved.endSilenceMs, 3000, 'the pause is held to its range');
    assert.equal(saved.transcribeUser, false);
  } finally {
    // The rest of the suite listens with the defaults.
    await app.invoke('save_settings', { settings: settingsWith() });
  }
});

async function toOverlay() {
  const main = await sessionWd(app, 'GET', '/window');
  await app.invoke('toggle_overlay');
  await sessionWd(app, 'POST', '/window', { handle: await overlayHandle(app, main) });
  await app.waitFor('document.readyState === "complete" && !!window.__corvane');
}

after(async () => {
  await app?.close();
  fake?.close();
  pulse?.stop();
});

test('a spoken question shows as the interviewer\'s words, goes once to the provider with the resume, and its answer streams', async () => {
  await toOverlay();
  await click(app, await findByText(app, START, { timeoutMs: 30000 }));
  await findByText(app, STOP);
  await until(() => streams() === 2, 'both channels to open', 30000);
  await app.screenshot('listening-waiting');
  await askAloud('first');
  await waitForText(app, 'Interviewer', { css: '.live' });
  await until(() => fake.requests.length >= 1, 'the question to reach the provider', 30000);
  await settled();
  assert.equal(fake.requests.length, 1);
  const [shown] = await questions();
  const sent = request(0);
  assert.equal(sent.question, shown, 'the request carries the question the transcript shows');
  assert.ok(shown.split(/\s+/).length >= 3);
  assert.deepEqual(sent.history, []);
  assert.ok(sent.system.includes('payments team'), 'the coach prompt carries the resume');
  await waitForText(app, 'Answer number 1, streamed to the overlay.', { css: '.overlay-chat', timeoutMs: 30000 });
  await app.screenshot('listening-answered');
});

test('a question with a breath in it leaves one question and one request that remains', async () => {
  const asked = fake.requests.length;
  const shownBefore = (await questions()).length;
  await askAloud('breath');
  await until(() => fake.requests.length > asked, 'the question to reach the provider', 30000);
  await settled();
  const shown = await questions();
  assert.equal(shown.length, shownBefore + 1, `questions shown: ${JSON.stringify(shown)}`);
  const last = request(fake.requests.length - 1);
  assert.equal(last.question, shown[shown.length - 1]);
  await waitForText(app, `Answer number ${fake.requests.length},`, { css: '.overlay-chat', timeoutMs: 30000 });
});

test('two questions 2 s apart: the second carries the first as history', async () => {
  const asked = fake.requests.length;
  await askAloud('second');
  await until(() => fake.requests.length > asked, 'the first question', 30000);
  await sleep(2000);
  await askAloud('third');
  await until(() => fake.requests.length > asked + 1, 'the second question', 30000);
  await settled();
  const shown = await questions();
  const last = request(fake.requests.length - 1);
  assert.equal(last.question, shown[shown.length - 1]);
  const earlier = shown[shown.length - 2];
  const said = last.history.join('\n');
  assert.ok(said.includes('Interviewer: ') && earlier.split(/\s+/).every((word) => said.includes(word)), JSON.stringify(last.history));
  assert.ok(last.history.some((turn) => turn.startsWith('Answer number')), 'the answers given are in the history');
});

test('the user speaking into the microphone is a "You" line and never a request', async () => {
  const asked = fake.requests.length;
  const before = (await lines('user')).length;
  for (let attempt = 0; attempt < 2 && (await lines('user')).length === before; attempt++) {
    await play('mine', 'mic');
    await sleep(3000);
  }
  assert.ok((await lines('user')).length > before, 'no "You" line');
  await waitForText(app, 'You', { css: '.live .line.user' });
  await sleep(2000);
  assert.equal(fake.requests.length, asked);
  await app.screenshot('listening-you');
});

test('a new default output mid-session is heard from its monitor; Stop releases every stream', async () => {
  pactl('load-module', 'module-null-sink', 'sink_name=headset', 'rate=16000', 'channels=1');
  pactl('set-default-sink', 'headset');
  await sleep(1000);
  await askAloud('first', 'headset');
  await click(app, await findByText(app, STOP));
  await findByText(app, START);
  await until(() => streams() === 0, 'every stream to be released', 30000);
  // A page loaded anew does not leave the old page's session listening.
  await click(app, await findByText(app, START));
  await until(() => streams() === 2, 'listening to start again', 30000);
  await app.exec('location.reload(); return true;');
  await until(() => streams() === 0, 'the reloaded page to release every stream', 30000);
  await app.waitFor('document.readyState === "complete" && !!window.__corvane', 30000);
});

test('with no output to hear, the overlay says so, nothing hangs, and Stop works', async () => {
  await click(app, await findByText(app, START));
  await until(() => streams() === 2, 'listening to start', 30000);
  // Every output gone (the microphone with them): no monitor is left.
  for (const module of ['module-remap-source', 'module-null-sink']) pactl('unload-module', module);
  await waitForText(app, "Corvane cannot hear the call's audio", { css: '.live', timeoutMs: 30000 });
  await app.screenshot('listening-no-call-audio');
  await click(app, await findByText(app, STOP));
  await findByText(app, START);
  await until(() => streams() === 0, 'every stream to be released', 30000);
});
