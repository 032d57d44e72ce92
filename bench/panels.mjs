// Memory (PSS of the app and its WebKit processes) after every entry of the
// sidebar has been opened once, beside a bare WebKitGTK window in the same run.
// The entries are read from the page's sidebar at run time, so panels added
// later are measured without changing this bench. The app runs under
// WebKitWebDriver, which is how the page is driven here; automation costs memory
// of its own, so the figure before any panel is opened is printed too, and the
// ratio over the bare window is an upper bound.
import { startApp, startXvfb } from '../tests/e2e/harness.mjs';
import { appPid, descendants, measure, median, pssKiB, sleep } from './procs.mjs';

// The app is CORVANE_BIN (as for the end-to-end tests); the argument is the bare window.
const [bare] = process.argv.slice(2);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const BUDGET = 1.3;

async function withEveryPanel(xvfb) {
  const app = await startApp(null, { xvfb });
  try {
    await app.waitFor('document.querySelectorAll(\'nav[aria-label="Main navigation"] button\').length > 0');
    await sleep(2000); // idle, before any panel
    const pid = appPid(app.dataHome);
    const before = pssKiB(descendants(pid));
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
    return { before, pss: pssKiB(descendants(pid)), panels: labels.length };
  } finally {
    await app.close();
    await sleep(300);
  }
}

const x = await startXvfb();
const rows = { corvane: [], before: [], bare: [] };
let panels = 0;
try {
  await measure(bare, x.display); // warm the file cache
  for (let i = 0; i < RUNS; i++) {
    rows.bare.push((await measure(bare, x.display)).pss);
    const run = await withEveryPanel(x);
    rows.corvane.push(run.pss);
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
