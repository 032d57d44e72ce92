// A long streamed answer in the real app's chat: a fake provider sends a 12 KB
// Markdown answer (headings, lists, two code blocks, a table) in 3,000 fragments,
// as fast as it can and at 100 fragments a second, beside the same answer sent
// as one fragment. Printed for each:
// - the time from the last fragment leaving the provider to its text in the page;
// - the longest main-thread task while it streamed: Long Tasks where the engine
//   has them, else the longest delay of a 5 ms timer (a task holding the thread
//   delays it), with the longest gap between animation frames beside it;
// - the CPU time of the page's main thread (script, style, layout, painting
//   orders) from the question to the whole answer shown, and of the whole web
//   process. Under Xvfb the rest of the web process is mostly software GL
//   compositing, paid per frame shown whatever the page does, so the main
//   thread is the page's own cost.
import { fakeAnthropic, longMarkdownAnswer, settingsWith } from '../tests/e2e/fakes.mjs';
import { startApp } from '../tests/e2e/harness.mjs';
import { appPid, cpuNs, descendants, mainThreadCpuNs, median, running, sleep } from './procs.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const FRAGMENTS = 3000;
const MARKER = '[end of answer]';
const ANSWER = longMarkdownAnswer(12_000, MARKER);
const CHUNK = Math.ceil(ANSWER.length / FRAGMENTS);
const INPUT = 'textarea[aria-label="Message"]';

// Installed in the page before each question: notes when the marker reaches the
// DOM, the longest task and the longest frame gap until then.
const WATCH = `
  const [marker] = arguments;
  const list = document.querySelector('.messages');
  const w = { doneAt: 0, longest: 0, how: 'timer delay', frameGap: 0, arrivedAt: 0 };
  window.__watch = w;
  // When each fragment reaches the page, before any of its work.
  const deliver = window.__corvane._deliver;
  window.__corvane._deliver = (...a) => { w.arrivedAt = performance.timeOrigin + performance.now(); return deliver(...a); };
  if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
    w.how = 'long task';
    new PerformanceObserver((l) => { for (const e of l.getEntries()) w.longest = Math.max(w.longest, e.duration); })
      .observe({ type: 'longtask' });
  } else {
    let last = performance.now();
    const probe = setInterval(() => {
      const now = performance.now();
      w.longest = Math.max(w.longest, now - last - 5);
      last = now;
      if (w.doneAt) clearInterval(probe);
    }, 5);
  }
  let prev = 0;
  const frame = (t) => { if (prev) w.frameGap = Math.max(w.frameGap, t - prev); prev = t; if (!w.doneAt) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  const mo = new MutationObserver(() => {
    const answers = list.querySelectorAll('.message.assistant .content');
    const last = answers[answers.length - 1];
    if (last && last.textContent.includes(marker)) { w.doneAt = performance.timeOrigin + performance.now(); mo.disconnect(); }
  });
  mo.observe(list, { subtree: true, childList: true, characterData: true });`;

async function ask(app, fake, web) {
  // The old page is marked, so the wait cannot be met by it before the reload lands.
  await app.exec('window.__beforeReload = true; location.reload()');
  await app.waitFor(`!window.__beforeReload && !!window.__corvane && !!document.querySelector('.messages') && !!document.querySelector('${INPUT}')`);
  await sleep(300);
  await app.exec(WATCH, [MARKER]);
  const main = mainThreadCpuNs(web);
  const all = cpuNs(web);
  await app.exec(
    `const t = document.querySelector('${INPUT}');
     t.value = 'Solve two sum'; t.dispatchEvent(new Event('input', { bubbles: true }));
     t.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
  );
  await app.waitFor(`window.__watch.doneAt > 0 && !document.querySelector('${INPUT}').disabled`, 120_000);
  const w = await app.exec('return window.__watch');
  return {
    domMs: w.doneAt - fake.lastFragmentAt,
    bridgeMs: w.arrivedAt - fake.lastFragmentAt,
    longest: w.longest,
    how: w.how,
    frameGap: w.frameGap,
    mainCpuMs: (mainThreadCpuNs(web) - main) / 1e6,
    webCpuMs: (cpuNs(web) - all) / 1e6,
  };
}

async function measureWith(chunk, pauseMs, runs) {
  const fake = await fakeAnthropic({ reply: ANSWER, chunk, pauseMs });
  const app = await startApp(null, { env: { CORVANE_ANTHROPIC_URL: fake.url } });
  try {
    const saved = await app.invoke('save_settings', { settings: settingsWith() });
    if (saved.err) throw new Error(saved.err);
    const web = running(descendants(appPid(app.dataHome)), 'WebKitWebProcess');
    const rows = [];
    await ask(app, fake, web); // warm: the page's code and the connection
    for (let i = 0; i < runs; i++) rows.push(await ask(app, fake, web));
    const pick = (k) => median(rows.map((r) => r[k]));
    return { ...Object.fromEntries(['domMs', 'bridgeMs', 'longest', 'frameGap', 'mainCpuMs', 'webCpuMs'].map((k) => [k, pick(k)])), how: rows[0].how, runs };
  } finally {
    await app.close();
    await fake.close();
  }
}

const whole = await measureWith(ANSWER.length, 0, RUNS);
const fast = await measureWith(CHUNK, 0, RUNS);
const paced = await measureWith(CHUNK, 10, 1);

const line = (label, r) =>
  `${label}: last fragment → DOM ${r.domMs.toFixed(1)} ms (of which to the page ${r.bridgeMs.toFixed(1)} ms); longest main-thread task (${r.how}) ${r.longest.toFixed(1)} ms, ` +
  `longest frame gap ${r.frameGap.toFixed(0)} ms; page main-thread CPU ${r.mainCpuMs.toFixed(0)} ms ` +
  `(${(r.mainCpuMs / whole.mainCpuMs).toFixed(2)} × one fragment), whole web process ${r.webCpuMs.toFixed(0)} ms` +
  (r.runs > 1 ? `; median of ${r.runs}` : '');
console.log(`long answer: ${ANSWER.length} characters of Markdown in ${Math.ceil(ANSWER.length / CHUNK)} fragments of ${CHUNK}`);
console.log(line('  one fragment (reference)', whole));
console.log(line(`  ${FRAGMENTS} fragments, as fast as they go`, fast));
console.log(line(`  ${FRAGMENTS} fragments at 100/s`, paced));
console.log('  goals: last fragment in the DOM ≤ 50 ms after it was sent; no task over 50 ms; page CPU ≤ 2 × one fragment');
