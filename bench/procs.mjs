// Process trees for the benches: the processes an app started (WebKit's web and
// network processes), their memory (PSS) and CPU time, and one measured idle run
// of a window program that prints "ready" once its page has loaded.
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

/** The app process a WebDriver session started for `dataHome` (its environment names that folder). */
export function appPid(dataHome) {
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const env = readFileSync(`/proc/${d}/environ`, 'utf8').split('\0');
      const cmd = readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0');
      if (cmd.includes('--automation') && env.includes(`XDG_DATA_HOME=${dataHome}`)) return Number(d);
    } catch {}
  }
  throw new Error('the app process was not found');
}

function taskCpuNs(pid, tid) {
  try {
    return Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
  } catch {
    return 0;
  }
}

/** CPU time in nanoseconds that the live threads of `pids` have used so far. */
export function cpuNs(pids) {
  let total = 0;
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {}
    for (const tid of tasks) total += taskCpuNs(pid, tid);
  }
  return total;
}

/** CPU time in nanoseconds of the main threads of `pids` alone. */
export function mainThreadCpuNs(pids) {
  return pids.reduce((sum, pid) => sum + taskCpuNs(pid, pid), 0);
}

/** The processes among `pids` whose command line names `program` (WebKitWebProcess, …). */
export function running(pids, program) {
  return pids.filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(program);
    } catch {
      return false;
    }
  });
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
