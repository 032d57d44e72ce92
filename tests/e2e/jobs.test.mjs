// The job analyser as a user drives it: paste a job, analyse it against the
// stored resume, have a CV written, and save it as DOCX and as PDF through the
// real GTK save dialog; the files are then opened from outside.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { startApp } from './harness.mjs';
import { fakeAnthropic, settingsWith } from './fakes.mjs';
import { click, clickText, fill, find, findByText, textOf, type, waitForText } from './ui.mjs';
import { answerSaveDialog, sleep } from './xtools.mjs';

const CV = JSON.parse(readFileSync(new URL('../../ui/src/features/jobs/export/testdata/two-page-cv.json', import.meta.url), 'utf8'));
// A place the standard PDF fonts cannot draw, so the PDF needs its embedded font.
CV.contact.location = 'Łódź, Polska';
const FENCE = '```';
const ANALYSIS =
  `${FENCE}json\n{"score": 82, "matching": ["Python", "Kafka"], "missing": ["Scala"], "suggestions": ["Mention the Kafka migration"]}\n${FENCE}\n\n` +
  '## Overall Assessment\nA strong fit for the data platform role.\n\n## Strengths\n- Ten years of backend work';
const RESUME = 'Avery Quinn Morgan\nBackend engineer, Python, Go, Kafka';
const DESCRIPTION = 'We are hiring a data platform engineer to build streaming pipelines with Kafka and Scala.';

// The stored template lists Experience before Education; the DOCX must follow it.
const TEMPLATE = {
  file_name: 'my-cv.docx',
  uploaded_at: 1,
  sections: [
    { section_type: 'experience', title: 'EXPERIENCE', order: 0 },
    { section_type: 'education', title: 'EDUCATION', order: 1 },
  ],
  contact_layout: { name_position: 'center', includes_photo: false, photo_base64: null, photo_position: null, fields: ['name', 'email'] },
  style: { header_color: '#C00000', font_family: 'Georgia', section_header_case: 'uppercase', uses_lines: true },
  raw_text: 'EXPERIENCE\nEDUCATION',
};

const DESC_FIELD = 'textarea[placeholder="Paste the full job description here..."]';

function dataHome() {
  const home = mkdtempSync(join(tmpdir(), 'corvane-e2e-'));
  mkdirSync(join(home, 'app.corvane'), { recursive: true });
  writeFileSync(
    join(home, 'app.corvane', 'settings.json'),
    JSON.stringify({
      app_settings: settingsWith(),
      resume_text: RESUME,
      resume_file_name: 'resume.pdf',
      cv_template: JSON.stringify(TEMPLATE),
      cv_template_file_name: 'my-cv.docx',
    }),
  );
  return home;
}

test('analyse a job, write a CV for it and export it as DOCX through the save dialog', async (t) => {
  const ai = await fakeAnthropic({
    reply: async (body, i) => {
      if (i === 0) {
        await sleep(1500); // long enough to see the busy state
        return ANALYSIS;
      }
      return i === 1 ? `${FENCE}json\n${JSON.stringify(CV)}\n${FENCE}` : { status: 500, error: 'Overloaded' };
    },
    chunk: 40,
    pauseMs: 5,
  });
  t.after(() => ai.close());
  // An English locale, so the length warning has its thousands separator.
  const app = await startApp(t, { env: { CORVANE_ANTHROPIC_URL: ai.url, LANG: 'en_US.UTF-8' }, dataHome: dataHome() });

  await clickText(app, 'Job Analyzer');
  await waitForText(app, 'Paste a job description above to analyze your resume match');
  await sleep(300);
  await app.screenshot('jobs-empty');

  await type(app, 'input[placeholder="e.g., Senior Engineer"]', 'Data Platform Engineer');
  await type(app, 'input[placeholder="e.g., Google"]', 'Acme');
  await type(app, DESC_FIELD, DESCRIPTION);
  await clickText(app, 'Analyze Job Match');
  await waitForText(app, 'AI is analyzing job match...');
  await app.screenshot('jobs-analyzing');

  await waitForText(app, 'Strong Match');
  await waitForText(app, 'A strong fit for the data platform role.');
  const panel = await textOf(app, 'section[aria-label="Job Description Analyzer"]');
  for (const text of ['82', '/ 100', 'Matching Skills', 'Python', 'Kafka', 'Gaps', 'Scala', 'Suggestions', 'Mention the Kafka migration', 'Analysis Results'])
    assert.ok(panel.toLowerCase().includes(text.toLowerCase()), `"${text}" is shown`);
  assert.ok(!panel.includes('"score"'), 'the JSON block is not part of the shown analysis');
  const sent = ai.prompt(0);
  assert.equal(sent.system, 'You are an expert career coach and resume analyst. Provide honest, actionable feedback. Always start with the JSON code block as requested.');
  assert.ok(sent.user.startsWith('Compare this job description against my resume and provide a detailed analysis.\n\n'));
  assert.ok(sent.user.includes(`=== JOB DESCRIPTION ===\nJob Title: Data Platform Engineer\nCompany: Acme\n\n${DESCRIPTION}\n=== END JOB DESCRIPTION ===\n\n=== MY RESUME ===\n${RESUME}\n=== END RESUME ===`));

  await clickText(app, 'Generate Optimized CV');
  await waitForText(app, '5 experiences, 16 skills');
  assert.ok(ai.prompt(1).user.includes('IMPORTANT: Use this section order: EXPERIENCE, EDUCATION\nFont: Georgia\nHeader case: uppercase'));
  await waitForText(app, 'Using template: my-cv.docx');
  await app.screenshot('jobs-cv-preview');

  await clickText(app, 'Copy');
  await waitForText(app, 'Copied!');

  const out = join(mkdtempSync(join(tmpdir(), 'corvane-cv-')), 'exported.docx');
  await clickText(app, 'Download .docx');
  await answerSaveDialog(app, out);
  await waitForText(app, 'Saved!');
  assert.ok(existsSync(out), 'the DOCX was written where the user chose');
  const xml = execFileSync('unzip', ['-p', out, 'word/document.xml']).toString();
  const at = (s) => xml.indexOf(s);
  assert.ok(at('AVERY  QUINN MORGAN') >= 0);
  assert.ok(at('PROFESSIONAL EXPERIENCE') < at('EDUCATION &amp; CERTIFICATIONS'), 'the template order is kept');
  assert.ok(at('EDUCATION &amp; CERTIFICATIONS') < at('SUMMARY') && at('SUMMARY') < at('LANGUAGES, SKILLS, AND INTERESTS'));
  assert.match(xml, /<w:color w:val="C00000"\/>/);
  assert.match(xml, /<w:tab w:val="right" w:pos="9026"\/>/);
  assert.match(xml, /<w:bottom w:val="single" w:color="C00000" w:sz="6" w:space="4"\/>/);

  // The PDF draws the Polish place with the font the page fetches from its own assets.
  await waitForText(app, 'Download .docx');
  const pdf = join(dirname(out), 'exported.pdf');
  await clickText(app, 'Download .pdf');
  await answerSaveDialog(app, pdf);
  await waitForText(app, 'Saved!');
  const pdfText = execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
  assert.ok(pdfText.includes('Łódź, Polska | US Citizen'), pdfText.slice(0, 300));
  assert.match(execFileSync('pdffonts', [pdf]).toString(), /LiberationSerif.* yes /);

  // Saved analyses: save, open the list, open the entry (no score card for a saved one).
  await clickText(app, 'Save Analysis');
  await clickText(app, 'Saved (1)');
  await waitForText(app, 'Data Platform Engineer', { css: '.disclosure' });
  await app.screenshot('jobs-saved-list');
  await click(app, await findByText(app, 'Acme', { css: '.disclosure button' }));
  await waitForText(app, 'A strong fit for the data platform role.');
  assert.ok(!(await textOf(app, 'section[aria-label="Job Description Analyzer"]')).includes('Strong Match'));

  // The description counter at the limit, and the field's cap.
  await fill(app, DESC_FIELD, 'x'.repeat(40001));
  await waitForText(app, '40,001 / 50,000 characters');
  assert.equal(await app.exec(`return document.querySelector(arguments[0]).maxLength`, [DESC_FIELD]), 50000);
  await fill(app, DESC_FIELD, 'x'.repeat(40000));
  await sleep(200);
  assert.ok(!(await textOf(app, 'section[aria-label="Job Description Analyzer"]')).includes('/ 50,000 characters'));

  // A failing provider: the error takes the analysis' place and no score card stays.
  await click(app, await findByText(app, 'New Analysis'));
  await type(app, DESC_FIELD, 'Another job');
  await clickText(app, 'Analyze Job Match');
  await waitForText(app, 'Error: ');
  assert.ok(!(await textOf(app, 'section[aria-label="Job Description Analyzer"]')).includes('Strong Match'));
  await app.screenshot('jobs-error');

  await app.exec(`window.__corvane.operate('set_size', { width: 600, height: 500 })`);
  await find(app, DESC_FIELD);
  await sleep(500);
  await app.screenshot('jobs-error-600x500');
  await clickText(app, 'Saved (1)');
  await click(app, await findByText(app, 'Acme', { css: '.disclosure button' }));
  await sleep(300);
  await app.screenshot('jobs-saved-600x500');
});
