// Process trees for the benches: the processes an app started (WebKit's web and
// network processes), their memory (PSS) and CPU time, and one measured idle run
// of a window program that prints "ready" once its page has loaded.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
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

/** A field of a process's smaps_rollup, in KiB (0 once the process has gone). */
function rollup(pid, field) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

export function pssKiB(pids) {
  return pids.reduce((total, pid) => total + rollup(pid, 'Pss'), 0);
}

/** What a process of the tree is: the app itself (the first pid), WebKit's web or network process, or other. */
function kindOf(pid, root) {
  if (pid === root) return 'app';
  let exe = '';
  try {
    exe = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
  } catch {}
  if (exe.endsWith('WebKitWebProcess')) return 'web';
  if (exe.endsWith('WebKitNetworkProcess')) return 'network';
  return 'other';
}

/**
 * The PSS of a process tree (KiB), in all and per kind of process, with its anonymous
 * part (the process's own memory: heaps, layers, JIT code) and the number of
 * processes of each kind. The shared libraries' part of PSS moves with whatever
 * else runs on the machine; the anonymous part barely does.
 */
export function pssSplit(pids) {
  const kinds = () => ({ app: 0, web: 0, network: 0, other: 0 });
  const split = { total: 0, ...kinds(), anon: kinds(), count: kinds() };
  for (const pid of pids) {
    const kind = kindOf(pid, pids[0]);
    const pss = rollup(pid, 'Pss');
    split[kind] += pss;
    split.total += pss;
    split.anon[kind] += rollup(pid, 'Pss_Anon');
    split.count[kind] += 1;
  }
  return split;
}

/**
 * The JavaScript heap of the web processes of a run, as the heap probe (a web process
 * extension, bench/heap_probe.c) last wrote it: live bytes, capacity and memory
 * held outside the heap, summed over the pages; null without the probe.
 */
export function jsHeap(dir) {
  let files = [];
  try {
    files = readdirSync(dir).filter((f) => !f.endsWith('.part'));
  } catch {}
  if (files.length === 0) return null;
  const heap = { size: 0, capacity: 0, extra: 0, pages: files.length };
  for (const f of files) {
    const [size, capacity, extra] = readFileSync(join(dir, f), 'utf8').trim().split(' ').map(Number);
    heap.size += size;
    heap.capacity += capacity;
    heap.extra += extra;
  }
  return heap;
}

/** The environment that loads the heap probe into every web process, writing to `dir`. */
export function heapProbeEnv(dir) {
  const probe = process.env.CORVANE_HEAP_PROBE_DIR;
  return probe ? { CORVANE_WEB_EXTENSIONS: probe, CORVANE_BENCH_HEAP_DIR: dir } : {};
}

export async function measure(bin, display, env = {}) {
  const home = mkdtempSync(join(tmpdir(), 'corvane-bench-'));
  const heapDir = join(home, 'heap');
  mkdirSync(heapDir);
  const t0 = process.hrtime.bigint();
  const proc = spawn(bin, [], {
    env: { ...process.env, DISPLAY: display, XDG_DATA_HOME: home, XDG_CACHE_HOME: join(home, 'cache'),
      DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bench-bus', ...heapProbeEnv(heapDir), ...env },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  // A program that also prints "laid-out <ms>" (Corvane: when, in the page's own time,
  // its start-up showed the first layout) has that figure too.
  let laidOutMs = null;
  let buf = '';
  const ms = await new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => {
      buf += d;
      const laidOut = /laid-out ([\d.]+)/.exec(buf);
      if (laidOut) laidOutMs = Number(laidOut[1]);
      if (buf.includes('ready')) resolve(Number(process.hrtime.bigint() - t0) / 1e6);
    });
    proc.on('exit', () => reject(new Error(`${bin} exited before its page loaded`)));
  });
  await sleep(2000);  // idle
  const pids = descendants(proc.pid);
  const split = pssSplit(pids);
  const heap = jsHeap(heapDir);
  proc.kill('SIGTERM');
  await new Promise((r) => proc.on('exit', r));
  for (const pid of pids.slice(1)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  await sleep(200);
  rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  return { ms, laidOutMs, pss: split.total, split, heap };
}

const mib = (kib) => (kib / 1024).toFixed(0);

/** One line of where the memory of `runs` (measure() results or { split, heap }) is: medians per kind of process and of the JavaScript heap. */
export function whereMemoryIs(name, runs) {
  const m = (f) => median(runs.map(f));
  const kinds = ['app', 'web', 'network', 'other']
    .filter((k) => m((r) => r.split.count[k]) > 0)
    .map((k) => {
      const n = m((r) => r.split.count[k]);
      return `${k} ${mib(m((r) => r.split[k]))} (${mib(m((r) => r.split.anon[k]))} anonymous${n > 1 ? `, ${n} processes` : ''})`;
    });
  const withHeap = runs.filter((r) => r.heap);
  const heap =
    withHeap.length === 0
      ? 'JavaScript heap not measured (no heap probe)'
      : `JavaScript heap ${(median(withHeap.map((r) => r.heap.size)) / 2 ** 20).toFixed(1)} MiB live, ` +
        `${(median(withHeap.map((r) => r.heap.capacity)) / 2 ** 20).toFixed(1)} MiB capacity, ` +
        `${(median(withHeap.map((r) => r.heap.extra)) / 2 ** 20).toFixed(1)} MiB held outside it`;
  return `  ${name}: PSS ${kinds.join(' / ')} MiB; ${heap}`;
}
