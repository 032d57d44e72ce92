// Start-up time (exec → page loaded) and memory (PSS of the process and its WebKit
// children, idle) of Corvane beside a bare WebKitGTK window, in the same run.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startXvfb } from '../tests/e2e/harness.mjs';

const [app, bare] = process.argv.slice(2);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function descendants(pid) {
  const parents = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(d), ppid);
    } catch {}
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) for (const [c, p] of parents) if (p === out[i]) out.push(c);
  return out;
}

function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch {}
  }
  return total;
}

async function measure(bin, display, env = {}) {
  const home = mkdtempSync(join(tmpdir(), 'corvane-bench-'));
  const t0 = process.hrtime.bigint();
  const proc = spawn(bin, [], {
    env: { ...process.env, DISPLAY: display, XDG_DATA_HOME: home, XDG_CACHE_HOME: join(home, 'cache'),
      DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bench-bus', ...env },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const ms = await new Promise((resolve, reject) => {
    let buf = '';
    proc.stdout.on('data', (d) => {
      buf += d;
      if (buf.includes('ready')) resolve(Number(process.hrtime.bigint() - t0) / 1e6);
    });
    proc.on('exit', () => reject(new Error(`${bin} exited before its page loaded`)));
  });
  await sleep(2000);  // idle
  const pids = descendants(proc.pid);
  const pss = pssKiB(pids);
  proc.kill('SIGTERM');
  await new Promise((r) => proc.on('exit', r));
  for (const pid of pids.slice(1)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  await sleep(200);
  rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  return { ms, pss };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const x = await startXvfb();
const rows = { corvane: [], bare: [] };
try {
  await measure(bare, x.display);  // warm the file cache for both
  await measure(app, x.display, { CORVANE_PRINT_READY: '1' });
  for (let i = 0; i < RUNS; i++) {
    rows.bare.push(await measure(bare, x.display));
    rows.corvane.push(await measure(app, x.display, { CORVANE_PRINT_READY: '1' }));
  }
} finally {
  x.stop();
}
const sum = {};
for (const [k, v] of Object.entries(rows)) sum[k] = { ms: median(v.map((r) => r.ms)), pss: median(v.map((r) => r.pss)) };
console.log(`start-up (exec → page loaded), median of ${RUNS}: corvane ${sum.corvane.ms.toFixed(0)} ms, bare WebKitGTK ${sum.bare.ms.toFixed(0)} ms, ratio ${(sum.corvane.ms / sum.bare.ms).toFixed(2)}`);
console.log(`memory (PSS, app + WebKit processes, idle): corvane ${(sum.corvane.pss / 1024).toFixed(0)} MiB, bare WebKitGTK ${(sum.bare.pss / 1024).toFixed(0)} MiB, ratio ${(sum.corvane.pss / sum.bare.pss).toFixed(2)}`);
