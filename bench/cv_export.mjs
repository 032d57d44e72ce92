// CV export in the real app and the page's start-up JavaScript.
//
// 1. Initial JavaScript: the entry script and the modules it preloads, gzip-compressed,
//    against the 250 KB budget; the export writers' chunks are listed apart, since
//    they load only on the first export.
// 2. Export of a two-page CV as DOCX and as PDF through the real save dialog: from
//    the click on the download button to the dialog (the writer loads meanwhile on
//    the first export), and from accepting the dialog to the file being on disk, with
//    the part after the dialog has closed (building and writing). The time a person
//    spends in the dialog is not counted. Then the PDF again for the same CV with a
//    Polish place in it, which brings in the embedded Unicode fonts.
//
// Usage: node bench/cv_export.mjs <corvane binary> <built page folder>
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { startApp, windowTree } from '../tests/e2e/harness.mjs';
import { fakeAnthropic, settingsWith } from '../tests/e2e/fakes.mjs';
import { clickText, type, waitForText } from '../tests/e2e/ui.mjs';
import { answerSaveDialog, saveDialogId, sleep } from '../tests/e2e/xtools.mjs';

const [bin, dist] = process.argv.slice(2);
if (!bin || !dist) {
  console.error('usage: node bench/cv_export.mjs <corvane binary> <built page folder>');
  process.exit(2);
}
process.env.CORVANE_BIN = bin;
const RUNS = Number(process.env.BENCH_RUNS ?? 4);
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;

function initialJavaScript() {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const files = new Set();
  for (const m of html.matchAll(/<script[^>]*type="module"[^>]*src="\/?([^"]+)"/g)) files.add(m[1]);
  for (const m of html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="\/?([^"]+)"/g)) files.add(m[1]);
  let total = 0;
  for (const f of files) total += gzipSync(readFileSync(join(dist, f)), { level: 9 }).length;
  console.log(`initial JavaScript: ${files.size} files, ${kb(total)} gzip (budget 250 KB) ${total <= 250 * 1024 ? 'OK' : 'OVER BUDGET'}`);
  const assets = readdirSync(join(dist, 'assets')).filter((f) => f.endsWith('.js'));
  for (const f of assets.filter((a) => /docx|jspdf|pdf/i.test(a) && !files.has(`assets/${a}`)))
    console.log(`  lazy chunk ${f}: ${kb(gzipSync(readFileSync(join(dist, 'assets', f)), { level: 9 }).length)} gzip`);
}

async function exportTimes(what, cv, formats) {
  const FENCE = '```';
  const ai = await fakeAnthropic({
    reply: (_body, i) => (i === 0 ? `${FENCE}json\n{"score": 75, "matching": ["Go"], "missing": [], "suggestions": []}\n${FENCE}\nFine.` : `${FENCE}json\n${cv}\n${FENCE}`),
  });
  const home = mkdtempSync(join(tmpdir(), 'corvane-bench-'));
  mkdirSync(join(home, 'app.corvane'), { recursive: true });
  writeFileSync(join(home, 'app.corvane', 'settings.json'), JSON.stringify({ app_settings: settingsWith(), resume_text: 'Avery Quinn Morgan, backend engineer' }));
  const app = await startApp(undefined, { env: { CORVANE_ANTHROPIC_URL: ai.url }, dataHome: home });
  try {
    await clickText(app, 'Job Analyzer');
    await type(app, 'textarea[placeholder="Paste the full job description here..."]', 'A backend role.');
    await clickText(app, 'Analyze Job Match');
    await clickText(app, 'Generate Optimized CV', { timeoutMs: 30000 });
    await waitForText(app, 'experiences,', { timeoutMs: 30000 });
    const out = mkdtempSync(join(tmpdir(), 'corvane-bench-cv-'));
    for (const [format, label] of formats) {
      const toDialog = [];
      const toFile = [];
      const afterClose = [];
      for (let run = 0; run < RUNS; run++) {
        const path = join(out, `run${run}.${format}`);
        await waitForText(app, label);
        const t0 = performance.now();
        await clickText(app, label);
        await saveDialogId(app);
        toDialog.push(performance.now() - t0);
        let t1 = 0;
        await answerSaveDialog(app, path, { onEnter: () => (t1 = performance.now()) });
        let closed = null;
        while (!existsSync(path)) {
          if (closed === null && !windowTree(app.display).includes('"Save File"')) closed = performance.now();
          await sleep(2);
        }
        const written = performance.now();
        toFile.push(written - t1);
        afterClose.push(written - (closed ?? written));
        if (run === 0) console.log(`${format}: ${statSync(path).size} bytes`);
        await waitForText(app, 'Saved!');
      }
      const rest = (xs) => [...xs.slice(1)].sort((a, b) => a - b);
      const median = (xs) => (xs.length ? xs[Math.floor(xs.length / 2)] : NaN);
      console.log(
        `${format} export, ${what}: click→dialog shown first ${toDialog[0].toFixed(0)} ms, later ${median(rest(toDialog)).toFixed(0)} ms; ` +
          `dialog accepted→file written first ${toFile[0].toFixed(0)} ms, later ${median(rest(toFile)).toFixed(0)} ms ` +
          `(of which after the dialog closed: first ${afterClose[0].toFixed(0)} ms, later ${median(rest(afterClose)).toFixed(0)} ms); ` +
          `click→file without the person's time: first ${(toDialog[0] + toFile[0]).toFixed(0)} ms, later ${(median(rest(toDialog)) + median(rest(toFile))).toFixed(0)} ms`,
      );
    }
  } finally {
    await app.close();
    await ai.close();
  }
}

initialJavaScript();
const twoPage = JSON.parse(readFileSync(new URL('../ui/src/features/jobs/export/testdata/two-page-cv.json', import.meta.url), 'utf8'));
await exportTimes('two-page CV', JSON.stringify(twoPage), [['docx', 'Download .docx'], ['pdf', 'Download .pdf']]);
const polish = { ...twoPage, contact: { ...twoPage.contact, location: 'Łódź, Polska' } };
await exportTimes('two-page CV in Unicode fonts', JSON.stringify(polish), [['pdf', 'Download .pdf']]);
