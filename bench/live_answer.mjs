// Live answers: from the end of the interviewer's question (its last voiced
// sample, played into the default output of a private PulseAudio) to (a) the
// request at a fake provider that answers at once and (b) the answer's first
// fragment in the overlay's DOM, beside the end-of-question pause.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeAnthropic, settingsWith } from '../tests/e2e/fakes.mjs';
import { startApp } from '../tests/e2e/harness.mjs';
import { startPulse } from '../tests/e2e/pulse.mjs';
import { overlayHandle, sessionWd, sleep, until } from '../tests/e2e/xtools.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const PAUSE_MS = 700;
const MARK = 'Fragment-mark';
const QUESTIONS = [
  'Tell me about a time you solved a hard problem at work',
  'What would your last manager say about you',
  'Why do you want to work for our company',
  'How do you handle disagreements with your team',
  'Where do you see yourself in five years',
];

/** Offset (ms) of the last sample louder than the noise floor in a 16-bit mono WAV. */
function lastSpokenMs(file) {
  const wav = readFileSync(file);
  const rate = wav.readUInt32LE(24);
  let data = 12;
  while (wav.toString('ascii', data, data + 4) !== 'data') data += 8 + wav.readUInt32LE(data + 4);
  let last = -1;
  for (let i = data + 8; i + 1 < wav.length; i += 2) if (Math.abs(wav.readInt16LE(i)) > 1000) last = i;
  if (last < 0) throw new Error('the WAV is silent');
  return ((last - data - 8) / 2 / rate) * 1000;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const dir = mkdtempSync(join(tmpdir(), 'corvane-bench-live-'));
const pulse = await startPulse();
const asked = [];
const fake = await fakeAnthropic({
  reply: () => {
    asked.push(Date.now());
    return `${MARK} and the rest of the answer.`;
  },
});
const app = await startApp(null, { env: { PULSE_SERVER: pulse.server, CORVANE_ANTHROPIC_URL: fake.url } });
try {
  await app.invoke('save_settings', { settings: settingsWith({ endSilenceMs: PAUSE_MS, transcribeUser: false }) });
  const main = await sessionWd(app, 'GET', '/window');
  await app.invoke('toggle_overlay');
  await sessionWd(app, 'POST', '/window', { handle: await overlayHandle(app, main) });
  await app.waitFor('document.readyState === "complete" && !!window.__corvane', 30000);
  // The page's clock for the fragment: the epoch time each marked answer first shows.
  await app.exec(`window.__shown = [];
    new MutationObserver(() => {
      const n = [...document.querySelectorAll('.overlay-chat')].map((e) => e.textContent.split('${MARK}').length - 1)[0] ?? 0;
      while (window.__shown.length < n) window.__shown.push(performance.timeOrigin + performance.now());
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    window.dispatchEvent(new Event('trigger-listen-toggle'));
    return true;`);
  await until(() => pulse.sourceOutputs() >= 1, 'listening to start', 60000);
  await sleep(1500);
  const toRequest = [];
  const toFragment = [];
  for (let i = 0; toRequest.length < RUNS && i < QUESTIONS.length * 2; i++) {
    const wav = join(dir, `q${i}.wav`);
    execFileSync('espeak-ng', ['-s', '150', '-w', wav, QUESTIONS[i % QUESTIONS.length]]);
    const before = asked.length;
    const t0 = Date.now();
    await pulse.play(wav);
    const ended = t0 + lastSpokenMs(wav);
    try {
      await until(() => asked.length > before, 'the request', 8000);
      await until(() => app.exec(`return window.__shown.length > ${before}`), 'the first fragment', 8000);
    } catch {
      continue; // nothing was recognised: that question is not counted
    }
    const shown = await app.exec(`return window.__shown[${before}]`);
    toRequest.push(asked[before] - ended);
    toFragment.push(shown - ended);
    await sleep(2500);
  }
  if (!toRequest.length) throw new Error('no question was recognised');
  const a = median(toRequest);
  const b = median(toFragment);
  console.log(`listening: end of question -> request at the provider (median of ${toRequest.length}): ${a.toFixed(0)} ms, endSilenceMs ${PAUSE_MS} (goal <= ${PAUSE_MS + 300} ms)`);
  console.log(`listening: end of question -> first answer fragment in the overlay: ${b.toFixed(0)} ms (goal <= request + 50 ms: ${(b - a).toFixed(0)} ms after the request)`);
} finally {
  await app.close();
  await fake.close();
  pulse.stop();
}
