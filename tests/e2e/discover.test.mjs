import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { removeDir, startApp } from './harness.mjs';
import { fakeBrowser, fakeCloudflareCrawl, fakeLinkedin, settingsWith } from './fakes.mjs';
import { click, clickText, find, textOf, type, waitForText } from './ui.mjs';
import { until } from './xtools.mjs';

const LINKEDIN_PAGE = readFileSync(new URL('../fixtures/linkedin/jobradar__linkedin_seeMoreJobPostings.html', import.meta.url), 'utf8');

const GREENHOUSE = 'https://boards.greenhouse.io/acme';
const BROKEN = 'https://careers.bad.example/jobs';
const LEVER = 'https://jobs.lever.co/globex';

const cardTexts = (app) => app.exec(`return [...document.querySelectorAll('.job')].map((c) => [c.querySelector('.job-title').textContent, !!c.querySelector('a[title="Open job posting"]')])`);

test('LinkedIn search, crawling career pages, applying, and pages kept across a restart', async (t) => {
  const linkedin = await fakeLinkedin({ page: LINKEDIN_PAGE, delayMs: 1500 });
  const crawl = await fakeCloudflareCrawl({
    [GREENHOUSE]: {
      poll: true,
      markdown: [
        '## Engineering\n[Site Reliability Engineer](https://boards.greenhouse.io/acme/jobs/1) Remote\n[Backend Engineer](https://boards.greenhouse.io/acme/jobs/2) Berlin, Germany\n',
      ],
    },
    [BROKEN]: { status: 500, body: 'oops' },
    // A scraped address that is not a web address must never reach the opener.
    [LEVER]: { markdown: ['## Operations\n[Operations Lead](https://jobs.lever.co/globex/ops-1) Remote\n[Growth Lead](javascript:open%28%27https://jobs.lever.co/globex/9%27%29) London\n'] },
  });
  const home = mkdtempSync(join(tmpdir(), 'corvane-e2e-'));
  const browser = fakeBrowser(home);
  t.after(async () => {
    await Promise.all([linkedin.close(), crawl.close()]);
    removeDir(home);
  });
  const app = await startApp(t, {
    dataHome: home,
    env: { ...browser.env, CORVANE_LINKEDIN_URL: linkedin.url, CORVANE_CLOUDFLARE_URL: crawl.url },
  });
  const settings = settingsWith({ cloudflareAccountId: 'acc-e2e', cloudflareApiToken: 'cf-token-e2e' });
  assert.deepEqual(await app.invoke('save_settings', { settings }), { ok: null });

  await clickText(app, 'Discover Jobs');
  await app.screenshot('discover-empty');

  // LinkedIn: the searching line while the request runs, then the count and the cards.
  await type(app, 'input[name="keywords"]', 'ai engineer');
  await type(app, 'input[name="location"]', 'Seoul\uE007');
  await waitForText(app, 'Searching LinkedIn for "ai engineer"...');
  await app.screenshot('discover-searching');
  await waitForText(app, 'Found 10 jobs');
  await waitForText(app, 'Discovered Jobs (10)');
  assert.equal(linkedin.requests[0].url, '/jobs-guest/jobs/api/seeMoreJobPostings/search?start=0&keywords=ai%20engineer&location=Seoul');
  assert.deepEqual((await cardTexts(app))[0], ['Applied AI Engineer', true]);
  assert.ok((await textOf(app, '.job')).includes('ActAI\u00a0·\u00a0Seoul, South Korea'));

  // Three pages, the second of which fails: the jobs of the others, its error, and the total.
  for (const [url, label] of [[GREENHOUSE, ''], [BROKEN, 'Bad Corp'], [LEVER, '']]) {
    await type(app, 'input[name="page-url"]', url);
    if (label) await type(app, 'input[name="page-label"]', label);
    await clickText(app, 'Add', { css: '.add button' });
  }
  const labels = () => app.exec(`return [...document.querySelectorAll('.page-label')].map((e) => e.textContent)`);
  assert.deepEqual(await labels(), ['Acme', 'Bad Corp', 'Globex']);
  await clickText(app, 'Crawl All Pages');
  await waitForText(app, 'Crawling Acme... (1/3)');
  await waitForText(app, 'Found 4 jobs', { timeoutMs: 30000 });
  await waitForText(app, 'Failed to crawl Bad Corp: Cloudflare API error (500 Internal Server Error): oops');
  assert.deepEqual(await cardTexts(app), [
    ['Site Reliability Engineer', true],
    ['Backend Engineer', true],
    ['Operations Lead', true],
    ['Growth Lead', false],
  ]);
  assert.ok((await textOf(app, '.jobs')).includes('Engineering'), 'the department line');
  const starts = crawl.requests.filter((r) => r.method === 'POST');
  assert.deepEqual(starts.map((r) => r.json.url), [GREENHOUSE, BROKEN, LEVER]);
  assert.equal(starts[0].url, '/client/v4/accounts/acc-e2e/browser-rendering/crawl');
  assert.equal(starts[0].headers.authorization, 'Bearer cf-token-e2e');
  assert.equal(crawl.requests.filter((r) => r.method === 'GET').length, 1, 'one poll of the started job');
  const crawled = await app.exec(`return [...document.querySelectorAll('.pages li')].map((li) => li.textContent.includes('Last crawled:'))`);
  assert.deepEqual(crawled, [true, false, true]);
  await app.screenshot('discover-crawled');

  // "Apply" is a link: the click hands the posting to the system browser.
  await click(app, await find(app, '.job a[title="Open job posting"]'));
  await until(() => browser.opened().length > 0, 'the stand-in browser to be called');
  assert.deepEqual(browser.opened(), ['https://boards.greenhouse.io/acme/jobs/1']);

  // The pages outlive the program; the jobs found do not.
  await app.restart();
  await clickText(app, 'Discover Jobs');
  await until(async () => (await labels()).length === 3, 'the saved pages');
  assert.deepEqual(await labels(), ['Acme', 'Bad Corp', 'Globex']);
  const stored = JSON.parse(await app.exec(`return localStorage.getItem('corvane_career_pages')`));
  assert.deepEqual(stored.map((p) => [p.url, p.label, p.lastCrawledAt === null]), [
    [GREENHOUSE, 'Acme', false],
    [BROKEN, 'Bad Corp', true],
    [LEVER, 'Globex', false],
  ]);
  assert.equal(await app.exec(`return document.querySelectorAll('.job').length`), 0);
  assert.equal(browser.opened().length, 1);
});
