// Memory (PSS of the app and its WebKit processes) after every entry of the
// sidebar has been opened once, beside a bare WebKitGTK window in the same run.
// The entries are read from the page's sidebar at run time, so panels added
// later are measured without changing this bench. The app runs under
// WebKitWebDriver, which is how the page is driven here; automation costs memory
// of its own, so the figure before any panel is opened is printed too, and the
// ratio over the bare window is an upper bound.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appProcess, startApp, startXvfb } from '../tests/e2e/harness.mjs';
import { descendants, heapProbeEnv, jsHeap, measure, median, pssSplit, sleep, whereMemoryIs } from './procs.mjs';

// The app is CORVANE_BIN (as for the end-to-end tests); the argument is the bare window.
const [bare] = process.argv.slice(2);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const BUDGET = 1.3;

async function withEveryPanel(xvfb) {
  const heapDir = mkdtempSync(join(tmpdir(), 'corvane-heap-'));
  const app = await startApp(null, { xvfb, env: heapProbeEnv(heapDir) });
  try {
    await app.waitFor('document.querySelectorAll(\'nav[aria-label="Main navigation"] button\').length > 0');
    await sleep(2000); // idle, before any panel
    const pid = appProcess(app.dataHome);
    const before = pssSplit(descendants(pid)).total;
    const labels = await app.exec(
      `return [...document.querySelectorAll('nav[aria-label="Main navigation"] button')].map((b) => b.textContent.trim())`,
    );
    for (const label of labels) {
      await app.exec(
        `[...document.querySelectorAll('nav[aria-label="Main navigation"] button')].find((b) => b.textContent.trim() === arguments[0]).click()`,
        [label],
      );
      await sleep(700); // the panel's code loads and renders
    }
    await sleep(2000); // idle
    return { before, split: pssSplit(descendants(pid)), heap: jsHeap(heapDir), panels: labels.length };
  } finally {
    await app.close();
    await sleep(300);
    rmSync(heapDir, { recursive: true, force: true });
  }
}

const x = await startXvfb();
const rows = { corvane: [], before: [], bare: [] };
const runs = { corvane: [], bare: [] };
let panels = 0;
try {
  await measure(bare, x.display); // warm the file cache
  for (let i = 0; i < RUNS; i++) {
    const plain = await measure(bare, x.display);
    rows.bare.push(plain.pss);
    runs.bare.push(plain);
    const run = await withEveryPanel(x);
    rows.corvane.push(run.split.total);
    runs.corvane.push(run);
    rows.before.push(run.before);
    panels = run.panels;
  }
} finally {
  x.stop();
}
const app = median(rows.corvane);
const ref = median(rows.bare);
const ratio = app / ref;
const mib = (kib) => (kib / 1024).toFixed(0);
console.log(
  `memory (PSS, app + WebKit processes) after opening all ${panels} sidebar entries, median of ${RUNS}: ` +
    `corvane ${mib(app)} MiB (${mib(median(rows.before))} MiB before opening them, same driven session), ` +
    `bare WebKitGTK ${mib(ref)} MiB, ratio ${ratio.toFixed(2)} (budget ${BUDGET})`,
);
console.log(whereMemoryIs('corvane, every panel opened', runs.corvane));
console.log(whereMemoryIs('bare WebKitGTK', runs.bare));
