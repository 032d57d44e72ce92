// Dictation end to end: the app's microphone is a private PulseAudio whose default
// source is the monitor of a null sink, and the test "speaks" by playing an
// espeak-ng recording into that sink. What is judged is the plumbing (events,
// messages, what the services receive, the microphone's release), not how well
// the offline recogniser understands synthetic speech.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from './harness.mjs';
import { startPulse } from './pulse.mjs';
import { fakeAnthropic, settingsWith } from './fakes.mjs';
import { click, find, findByText, waitForText } from './ui.mjs';
import { overlayHandle, sessionWd, sleep, until, x } from './xtools.mjs';

const SENTENCE = 'Tell me about a time you led a team';
const START = 'Start recording (Alt+M)';
const STOP = 'Stop recording (Alt+M)';
const ANSWER = 'Lead with the situation, then the result.';

let pulse;
let wav;
let twice; // the question twice, with a pause between: two utterances

before(async () => {
  pulse = await startPulse();
  const dir = mkdtempSync(join(tmpdir(), 'corvane-voice-'));
  wav = join(dir, 'question.wav');
  execFileSync('espeak-ng', ['-s', '140', '-w', join(dir, 'raw.wav'), SENTENCE]);
  execFileSync('sox', [join(dir, 'raw.wav'), wav, 'pad', '0.3', '0']);
  twice = join(dir, 'twice.wav');
  execFileSync('sox', [join(dir, 'raw.wav'), twice, 'pad', '0.3', '1.5', 'repeat', '1']);
});

after(() => pulse?.stop());

const words = (text) => text.trim().split(/\s+/).filter(Boolean).length;

/** Records every speech event this window receives, with the time it arrived. */
async function spyOnSpeech(app) {
  await app.exec(`
    window.__speech = [];
    for (const name of ['speech-result', 'speech-error', 'speech-end'])
      window.__corvane.listen(name, (p) => window.__speech.push({ name, at: performance.now(), ...p }));
    return true;`);
}

const micButton = (app, title) => findByText(app, title, { css: '.audio-recorder button.mic', timeoutMs: 30000 });

/** The texts of the chat's "[Voice] …" messages, in order. */
const voiceMessages = (app) =>
  app.exec(`return [...document.querySelectorAll('*')].filter((e) => e.childElementCount === 0 && e.textContent.startsWith('[Voice] ')).map((e) => e.textContent.slice(8))`);

async function startVoiceApp(t, { openaiUrl, fake, openaiKey = '' }) {
  const env = { PULSE_SERVER: pulse.server, CORVANE_ANTHROPIC_URL: fake.url };
  if (openaiUrl) env.CORVANE_OPENAI_URL = openaiUrl;
  const app = await startApp(t, { env });
  assert.deepEqual(await app.invoke('save_settings', { settings: settingsWith({ openaiKey }) }), { ok: null });
  // The page reads the settings at start-up (whether the cloud transcription is available).
  await app.exec('window.__beforeReload = true; location.reload(); return true;');
  await app.waitFor('!window.__beforeReload && !!window.__corvane && document.readyState === "complete" && !!document.querySelector(".audio-recorder button.mic:not([disabled])")', 30000);
  await spyOnSpeech(app);
  return app;
}

/** Speaks the sentence into the microphone once it is open, and waits for the recogniser's final words. */
async function speak(app, file = wav) {
  await until(() => pulse.sourceOutputs() === 1, 'the microphone to open', 60000);
  const before = await app.exec('return window.__speech.length');
  await pulse.play(file);
  await until(
    async () => (await app.exec('return window.__speech.slice(arguments[0]).some((e) => e.name === "speech-result" && e.isFinal)', [before])),
    'a final result',
    60000,
  );
}

test('dictation: interim text while speaking, then "[Voice] …" goes to the chat and the microphone is released', async (t) => {
  const fake = await fakeAnthropic({ reply: ANSWER });
  t.after(() => fake.close());
  const app = await startVoiceApp(t, { fake });

  await click(app, await micButton(app, START));
  await find(app, '.live-card');
  await waitForText(app, 'Listening...', { css: '.live-card' });
  // Before a word is counted the metrics are reset: a score of 0 in its colour.
  const score = await app.exec(`const s = document.querySelector('.live-card .score'); return [s.className.split(' ').includes('poor'), s.querySelector('.value').textContent]`);
  assert.deepEqual(score, [true, '0']);
  await speak(app);
  // The live card showed words while speaking.
  await waitForText(app, 'Score', { css: '.live-card' });
  const preview = await app.exec(`return document.querySelector('.live-card .preview')?.innerText ?? ''`);
  assert.ok(preview.trim(), 'the live transcript stays empty');
  await app.screenshot('voice-listening');

  const events = await app.exec('return window.__speech');
  const results = events.filter((e) => e.name === 'speech-result');
  assert.equal(results[0].isFinal, false, 'the first result is an interim one');
  assert.ok(results.findIndex((e) => e.isFinal) > 0, 'interim results come before the final one');
  assert.ok(!events.some((e) => e.name === 'speech-error'), JSON.stringify(events));

  await click(app, await micButton(app, STOP));
  await waitForText(app, '[Voice] ', { timeoutMs: 30000 });
  await waitForText(app, ANSWER, { timeoutMs: 30000 });
  const [spoken] = await voiceMessages(app);
  const n = words(spoken);
  // Recognition of synthetic speech is rough (worse on a loaded machine): ask for a few words, and
  // never more than were spoken, which would mean a doubled transcript.
  assert.ok(n >= 3 && n <= words(SENTENCE) * 1.3, `recognised "${spoken}" (${n} words)`);
  // Without an OpenAI key the recognised text is what the model receives.
  assert.equal(fake.requests.length, 1);
  assert.equal(fake.prompt(0).user, spoken);

  // After the answer the microphone resumes by itself; stopping with nothing said
  // sends nothing and releases it.
  await micButton(app, STOP);
  await until(() => pulse.sourceOutputs() === 1, 'the microphone to reopen after the answer', 60000);
  await click(app, await micButton(app, STOP));
  await micButton(app, START);
  await until(() => pulse.sourceOutputs() === 0, 'the microphone to be released', 30000);
  await sleep(1500);
  assert.equal(fake.requests.length, 1, 'an empty dictation sent something');
  assert.equal(pulse.sourceOutputs(), 0, 'auto-resume started again after an empty dictation');
  await app.screenshot('voice-answered');

  // A page loaded anew does not leave the old page's dictation holding the microphone
  // (once words were heard, silence no longer ends it).
  await click(app, await micButton(app, START));
  await speak(app);
  await app.exec('location.reload(); return true;');
  await until(() => pulse.sourceOutputs() === 0, 'the reloaded page to release the microphone', 30000);
});

/** A fake transcription endpoint keeping each upload's raw bytes and the text it answered. */
async function fakeTranscription(t, reply) {
  const uploads = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (d) => chunks.push(d));
    req.on('end', () => {
      const upload = { url: req.url, body: Buffer.concat(chunks), reply: reply(uploads.length) };
      uploads.push(upload);
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end(upload.reply);
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => server.close());
  return { uploads, url: `http://127.0.0.1:${server.address().port}` };
}

/** The file part of a multipart upload: its filename and bytes. */
function filePart(body) {
  const text = body.toString('latin1');
  const name = /filename="([^"]+)"/.exec(text)?.[1];
  const start = text.indexOf('\r\n\r\n', text.indexOf('filename=')) + 4;
  return { name, bytes: body.subarray(start, start + 4) };
}

test('with an OpenAI key each utterance is transcribed once as it ends, the model gets the cloud texts joined, and white space falls back to the recognised text', async (t) => {
  const fake = await fakeAnthropic({ reply: ANSWER });
  t.after(() => fake.close());
  let mode = 'cloud';
  const cloud = await fakeTranscription(t, (i) => (mode === 'cloud' ? `Cloud transcript ${i + 1}` : ' \n '));
  const app = await startVoiceApp(t, { fake, openaiUrl: cloud.url, openaiKey: 'sk-openai-e2e' });

  await click(app, await micButton(app, START));
  await speak(app, twice);
  // Each utterance went as it ended, while the user was still dictating, and its text replaced the live one.
  await until(() => cloud.uploads.length === 2, 'a transcription of each utterance', 60000);
  await waitForText(app, 'Cloud transcript 1 Cloud transcript 2', { css: '.live-card', timeoutMs: 30000 });
  for (const upload of cloud.uploads) {
    assert.equal(upload.url, '/v1/audio/transcriptions');
    const part = filePart(upload.body);
    assert.equal(part.name, 'audio.webm');
    assert.deepEqual([...part.bytes], [0x1a, 0x45, 0xdf, 0xa3], 'the upload is no WebM (EBML header)');
  }
  // The same sentence twice: uploads of about one sentence each, so neither holds the other's audio.
  const [first, second] = cloud.uploads.map((u) => u.body.length);
  assert.ok(second < first * 1.5 && first < second * 1.5, `upload sizes ${first} and ${second}`);

  await click(app, await micButton(app, STOP));
  await waitForText(app, ANSWER, { timeoutMs: 60000 });
  assert.equal(cloud.uploads.length, 2, 'audio was sent again at the end');
  assert.equal(fake.prompt(0).user, 'Cloud transcript 1 Cloud transcript 2');
  const shown = await voiceMessages(app);
  assert.equal(shown.length, 1);
  assert.ok(!shown[0].includes('Cloud transcript'), 'the chat shows the recognised text, not the cloud one');

  // The microphone resumes after the answer; this time the cloud answers white space.
  mode = 'blank';
  await micButton(app, STOP);
  await speak(app);
  await click(app, await micButton(app, STOP));
  await until(() => fake.requests.length === 2, 'the second question', 60000);
  const recognised = (await voiceMessages(app))[1];
  assert.ok(recognised?.trim());
  assert.equal(fake.prompt(1).user, recognised);
  // Stop the auto-resume that follows the answer, then nothing is left open.
  await micButton(app, STOP);
  await click(app, await micButton(app, STOP));
  await until(() => pulse.sourceOutputs() === 0, 'the microphone to be released', 30000);
});

test('without an audio server the button shows "audio-capture", nothing hangs, and it works again', async (t) => {
  const fake = await fakeAnthropic({ reply: ANSWER });
  t.after(() => fake.close());
  const app = await startApp(t, { env: { PULSE_SERVER: 'unix:/nonexistent/corvane-no-pulse', CORVANE_ANTHROPIC_URL: fake.url } });
  await spyOnSpeech(app);
  for (let attempt = 0; attempt < 2; attempt++) {
    await click(app, await micButton(app, START));
    await waitForText(app, '(audio-capture)', { css: '.live-card', timeoutMs: 30000 });
    await micButton(app, START);
    if (attempt === 0) await app.screenshot('voice-no-audio-server');
    await click(app, await findByText(app, 'Close', { css: '.live-card button' }));
  }
  const errors = await app.exec(`return window.__speech.filter((e) => e.name === 'speech-error').map((e) => e.error)`);
  assert.deepEqual(errors, ['audio-capture', 'audio-capture']);
  assert.equal(fake.requests.length, 0);
});

test('Alt+M toggles dictation in the main window, in the overlay only while it is shown; silence ends with "no-speech" and releases the microphone', async (t) => {
  const fake = await fakeAnthropic({ reply: ANSWER });
  t.after(() => fake.close());
  const app = await startVoiceApp(t, { fake });
  const main = await sessionWd(app, 'GET', '/window');
  const altM = () => x(app.display, 'xdotool', 'key', 'alt+m');
  const recording = () => app.exec(`return !!document.querySelector('.audio-recorder button.mic.recording')`);

  altM();
  await micButton(app, STOP);
  await until(() => pulse.sourceOutputs() === 1, 'the microphone to open', 60000);
  altM();
  await micButton(app, START);
  await until(() => pulse.sourceOutputs() === 0, 'the microphone to be released', 30000);

  // With the overlay shown, Alt+M acts there and not in the main window.
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  const overlay = await overlayHandle(app, main);
  await sessionWd(app, 'POST', '/window', { handle: overlay });
  await app.waitFor('!!document.querySelector(".pill .audio-recorder button.mic:not([disabled])")', 30000);
  altM();
  await micButton(app, STOP);
  await app.screenshot('voice-overlay-listening');
  await sessionWd(app, 'POST', '/window', { handle: main });
  await sleep(1000);
  assert.equal(await recording(), false, 'the main window dictates too');
  await sessionWd(app, 'POST', '/window', { handle: overlay });
  altM();
  await micButton(app, START);
  await until(() => pulse.sourceOutputs() === 0, 'the overlay to release the microphone', 30000);

  // Hidden again, the overlay no longer takes Alt+M; the main window does, and
  // when nobody speaks the dictation ends with "no-speech" and lets go of the microphone.
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  await sessionWd(app, 'POST', '/window', { handle: main });
  altM();
  await micButton(app, STOP);
  await sessionWd(app, 'POST', '/window', { handle: overlay });
  assert.equal(await recording(), false, 'the hidden overlay dictates');
  await sessionWd(app, 'POST', '/window', { handle: main });
  await waitForText(app, '(no-speech)', { css: '.live-card', timeoutMs: 60000 });
  await micButton(app, START);
  await until(() => pulse.sourceOutputs() === 0, 'the microphone to be released after the error', 30000);
  assert.equal(fake.requests.length, 0);
});
