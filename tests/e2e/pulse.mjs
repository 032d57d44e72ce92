// A PulseAudio server of a test's own (private runtime folder, socket and state;
// clients reach it only through PULSE_SERVER, so nothing autospawns another). Its
// default source is the monitor of a null sink: what is played into the sink is
// what the microphone hears.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { until } from './xtools.mjs';

/** A PulseAudio of our own: private runtime folder, socket and state, no autospawn. */
export async function startPulse() {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-pulse-'));
  const socket = join(dir, 'native');
  writeFileSync(
    join(dir, 'default.pa'),
    [
      `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
      'load-module module-null-sink sink_name=speaker rate=16000 channels=1',
      'set-default-sink speaker',
      'set-default-source speaker.monitor',
      '',
    ].join('\n'),
  );
  const env = {
    ...process.env,
    HOME: dir,
    XDG_RUNTIME_DIR: dir,
    XDG_CONFIG_HOME: dir,
    PULSE_RUNTIME_PATH: dir,
    PULSE_STATE_PATH: dir,
  };
  const daemon = spawn(
    'pulseaudio',
    ['--daemonize=no', '-n', '-F', join(dir, 'default.pa'), '--exit-idle-time=-1', '--use-pid-file=no', '--disable-shm=yes', '--log-target=stderr'],
    { env, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  let log = '';
  daemon.stderr.on('data', (d) => (log += d));
  const clientEnv = { ...env, PULSE_SERVER: `unix:${socket}` };
  const pactl = (...args) => execFileSync('pactl', args, { env: clientEnv, stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  await until(() => {
    if (daemon.exitCode !== null) throw new Error(`pulseaudio exited: ${log}`);
    try {
      return pactl('info').includes('Default Source: speaker.monitor');
    } catch {
      return false;
    }
  }, 'the private PulseAudio to answer');
  return {
    server: `unix:${socket}`,
    /** Recording streams open on the server (one per microphone in use). */
    sourceOutputs: () => pactl('list', 'short', 'source-outputs').split('\n').filter((l) => l.trim()).length,
    /** Starts playing a WAV into the sink; `done` resolves when it has played. */
    start: (file) => {
      const p = spawn('paplay', ['--device=speaker', file], { env: clientEnv, stdio: 'ignore' });
      return { pid: p.pid, done: new Promise((resolve, reject) => p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`paplay exited with ${code}`))))) };
    },
    env: clientEnv,
    /** Plays a WAV into the sink; resolves when it has played. */
    play(file) {
      return this.start(file).done;
    },
    stop() {
      daemon.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
