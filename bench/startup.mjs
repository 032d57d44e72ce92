// Start-up time (exec → page loaded) and memory (PSS of the process and its WebKit
// children, idle) of Corvane beside a bare WebKitGTK window, in the same run.
import { startXvfb } from '../tests/e2e/harness.mjs';
import { measure, median, whereMemoryIs } from './procs.mjs';

const [app, bare] = process.argv.slice(2);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);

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
const laidOut = rows.corvane.map((r) => r.laidOutMs).filter((v) => v !== null);
if (laidOut.length) console.log(`first layout (page's navigation start → the start-up has shown it), median of ${laidOut.length}: corvane ${median(laidOut).toFixed(1)} ms`);
console.log(`memory (PSS, app + WebKit processes, idle): corvane ${(sum.corvane.pss / 1024).toFixed(0)} MiB, bare WebKitGTK ${(sum.bare.pss / 1024).toFixed(0)} MiB, ratio ${(sum.corvane.pss / sum.bare.pss).toFixed(2)}`);
console.log(whereMemoryIs('corvane', rows.corvane));
console.log(whereMemoryIs('bare WebKitGTK', rows.bare));
