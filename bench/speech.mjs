// Dictation: latency from the first spoken frame to the page's first interim text,
// and the CPU the listening app uses (share of one core), beside a bare
// gst-launch-1.0 pocketsphinx pipeline fed the same WAV through the same private
// PulseAudio, in the same run.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeAnthropic, settingsWith } from '../tests/e2e/fakes.mjs';
import { startApp } from '../tests/e2e/harness.mjs';
import { startPulse } from '../tests/e2e/pulse.mjs';
import { sleep, until } from '../tests/e2e/xtools.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const TICK_MS = 1000 / 100; // USER_HZ
const SENTENCE = 'Tell me about a time you led a team';

/** Offset (ms) of the first sample louder than the noise floor in a 16-bit mono WAV. */
function firstSpokenMs(file) {
  const wav = readFileSync(file);
  const rate = wav.readUInt32LE(24);
  let data = 12;
  while (wav.toString('ascii', data, data + 4) !== 'data') data += 8 + wav.readUInt32LE(data + 4);
  for (let i = data + 8; i + 1 < wav.length; i += 2) if (Math.abs(wav.readInt16LE(i)) > 1000) return ((i - data - 8) / 2 / rate) * 1000;
  throw new Error('the WAV is silent');
}

function cpuTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(f[11]) + Number(f[12]); // utime + stime
}

function appPid(bin) {
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const cmd = readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0');
      if (cmd[0] === bin && cmd.includes('--automation')) return Number(d);
    } catch {}
  }
  throw new Error('the app process was not found');
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Plays the WAV and measures from its first spoken frame; `firstText()` resolves to the epoch ms of the first interim text. */
async function measureOnce(pulse, wav, spokenAt, pid, firstText) {
  const ticks0 = cpuTicks(pid);
  const t0 = Date.now();
  const play = pulse.start(wav);
  const seen = await firstText();
  await play.done;
  await sleep(1000);
  const cpu = ((cpuTicks(pid) - ticks0) * TICK_MS) / (Date.now() - t0);
  return { latency: seen - (t0 + spokenAt), cpu };
}

async function benchApp(bin, pulse, wav, spokenAt) {
  const out = [];
  const fake = await fakeAnthropic({ reply: 'OK' });
  const app = await startApp(null, { env: { PULSE_SERVER: pulse.server, CORVANE_ANTHROPIC_URL: fake.url } });
  try {
    await app.invoke('save_settings', { settings: settingsWith() });
    await app.exec('location.reload(); return true;');
    await sleep(1000);
    await app.waitFor('!!document.querySelector(".audio-recorder button.mic:not([disabled])")', 60000);
    await app.exec(`window.__first = null;
      window.__corvane.listen('speech-result', (r) => { if (!r.isFinal && window.__first === null) window.__first = performance.timeOrigin + performance.now(); });
      return true;`);
    const pid = appPid(bin);
    for (let i = 0; i < RUNS; i++) {
      await app.exec(`window.__first = null; window.dispatchEvent(new Event('trigger-mic-toggle')); return true;`);
      await until(() => pulse.sourceOutputs() === 1, 'the microphone to open', 60000);
      await sleep(1000); // the models are loaded and the stream runs
      out.push(
        await measureOnce(pulse, wav, spokenAt, pid, () => until(() => app.exec('return window.__first'), 'the first interim text', 60000)),
      );
      // Stopping sends the question; the microphone then resumes by itself, and a
      // stop with nothing said ends that and releases it.
      await app.exec(`window.dispatchEvent(new Event('trigger-mic-toggle')); return true;`);
      await app.waitFor('!document.querySelector(".audio-recorder button.mic.recording")', 60000);
      await app.waitFor('!!document.querySelector(".audio-recorder button.mic.recording")', 60000);
      await app.exec(`window.dispatchEvent(new Event('trigger-mic-toggle')); return true;`);
      await until(() => pulse.sourceOutputs() === 0, 'the microphone to be released', 60000);
    }
  } finally {
    await app.close();
    await fake.close();
  }
  return out;
}

async function benchBare(pulse, wav, spokenAt) {
  const out = [];
  for (let i = 0; i < RUNS; i++) {
    const gst = spawn(
      'gst-launch-1.0',
      ['-m', 'pulsesrc', '!', 'audioconvert', '!', 'audioresample', '!', 'audio/x-raw,format=S16LE,rate=16000,channels=1', '!', 'pocketsphinx', '!', 'fakesink'],
      { env: pulse.env, stdio: ['ignore', 'pipe', 'ignore'] },
    );
    let first = null;
    let buf = '';
    gst.stdout.on('data', (d) => {
      buf += d;
      if (first === null && /final=\(boolean\)false/.test(buf)) first = Date.now();
    });
    try {
      await until(() => pulse.sourceOutputs() === 1, 'gst-launch to open the microphone', 60000);
      await sleep(1000);
      buf = '';
      out.push(await measureOnce(pulse, wav, spokenAt, gst.pid, () => until(() => first, 'the first hypothesis', 60000)));
    } finally {
      gst.kill('SIGINT');
      await new Promise((r) => gst.on('exit', r));
    }
  }
  return out;
}

const [bin] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), 'corvane-bench-speech-'));
const wav = join(dir, 'question.wav');
execFileSync('espeak-ng', ['-s', '140', '-w', wav, SENTENCE]);
const spokenAt = firstSpokenMs(wav);
const pulse = await startPulse();
try {
  const bare = await benchBare(pulse, wav, spokenAt);
  const app = await benchApp(bin, pulse, wav, spokenAt);
  const lat = (r) => median(r.map((x) => x.latency));
  const cpu = (r) => median(r.map((x) => x.cpu)) * 100;
  console.log(`speech: first interim text after the first spoken frame (median of ${RUNS}): app ${lat(app).toFixed(0)} ms, bare gst-launch ${lat(bare).toFixed(0)} ms (ratio ${(lat(app) / lat(bare)).toFixed(2)})`);
  console.log(`speech: CPU while listening, share of one core (whole app process vs gst-launch): app ${cpu(app).toFixed(1)} %, bare ${cpu(bare).toFixed(1)} % (ratio ${(cpu(app) / cpu(bare)).toFixed(2)})`);
} finally {
  pulse.stop();
}
