// Process-tree memory for the benches: the PSS of a process and every process it
// started (WebKit's web and network processes), and one measured idle run of a
// window program that prints "ready" once its page has loaded.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export function descendants(pid) {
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

export function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch {}
  }
  return total;
}

export async function measure(bin, display, env = {}) {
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
