import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startApp } from './harness.mjs';
import { fakeAnthropic, fakeDuckDuckGo, settingsWith } from './fakes.mjs';
import { clickText, find, findByText, textOf, type, waitForText } from './ui.mjs';
import { until, windowId, x } from './xtools.mjs';

const DDG_PAGE = readFileSync(new URL('../fixtures/ddg/lofi__duckduckgo_html_foo.html', import.meta.url), 'utf8');

const INTERVIEWER_PROMPT = `Research this person for my upcoming job interview. Search the web for current information about them and use your findings along with your own knowledge to provide the most accurate, actionable insights.

Name: Sarah Chen
Company: Acme
Role/Title: Engineering Manager


Generate a detailed profile with these sections:

1. **Background Summary** - Who they are, their current role, company context
2. **Personality & Communication Style** - Inferred from role, seniority, and company culture. How should I communicate with them?
3. **Likely Career Progression** - How they likely got to this position
4. **Interests & Values** - What they likely care about professionally and personally
5. **What They Look For in Candidates** - Qualities and traits this type of interviewer typically values
6. **Questions I Should Ask Them** - Categorize into: Role & Responsibilities, Team & Culture, Growth & Development, Company Direction
7. **Conversation Starters & Icebreakers** - Natural ways to build rapport

IMPORTANT: Search for their LinkedIn profile, recent articles, talks, or any public information. Prioritize verified web findings over general inferences. Be specific, practical, and actionable.`;

// The recorded page's first hit, as the core reads it.
const FIRST_HIT =
  '- Foo Fighters - Wikipedia: Foo Fighters are a rock band formed in 1994 by former Nirvana drummer Dave Grohl. They have won 15 Grammy Awards and were inducted into the Rock and Roll Hall of Fame in 2021. (https://en.wikipedia.org/wiki/Foo_Fighters)';

/** Answers the dialog titled `title` with `keys` (Escape declines; Tab moves to "OK", Return presses it). */
async function answerDialog(app, title, ...keys) {
  // The dialog's window can still be settling when it is first listed: focus it
  // and press the keys in one go, again if the window was not ready for them.
  await until(() => {
    const id = windowId(app, title);
    if (!id) return false;
    x(app.display, 'xdotool', 'windowfocus', '--sync', id, 'key', ...keys);
    return true;
  }, `the "${title}" dialog`);
  await until(() => !windowId(app, title), `the "${title}" dialog to close`);
}

test('research with the provider search, the fallback, a follow-up, saving, reopening and deleting', async (t) => {
  let providerSearches = true;
  const ai = await fakeAnthropic({
    chunk: 40,
    reply: (body) => {
      if (body.tools && !providerSearches) return { status: 400, error: 'web search is not available' };
      const asked = body.messages[0].content;
      if (asked.startsWith('Research this person')) return '## Sarah Chen\nLeads the [platform team](https://acme.example/team).';
      if (asked.startsWith('Research this company')) return '## Acme brief\nFounded 1999.';
      return 'They value **ownership**.';
    },
  });
  const ddg = await fakeDuckDuckGo({ page: DDG_PAGE });
  t.after(() => Promise.all([ai.close(), ddg.close()]));
  const app = await startApp(t, { env: { CORVANE_ANTHROPIC_URL: ai.url, CORVANE_DUCKDUCKGO_URL: ddg.url } });
  assert.deepEqual(await app.invoke('save_settings', { settings: settingsWith() }), { ok: null });

  await clickText(app, 'Researcher');
  await waitForText(app, 'Enter interviewer details above and click Research');
  await type(app, 'input[name="name"]', 'Sarah Chen');
  await type(app, 'input[name="company"]', 'Acme');
  await type(app, 'input[name="role"]', 'Engineering Manager');
  await app.screenshot('research-form');

  // The provider searches the web itself: one request with the tool, the prompt as written.
  await clickText(app, 'Research Interviewer');
  await waitForText(app, 'Leads the platform team.');
  await waitForText(app, 'Interviewer Profile');
  assert.equal(ai.requests.length, 1);
  const first = ai.prompt(0);
  assert.equal(first.user, INTERVIEWER_PROMPT);
  assert.deepEqual(first.tools.map((tool) => tool.name), ['web_search']);
  assert.equal(ddg.requests.length, 0);
  // The result link is a link inside sanitised markdown.
  assert.equal(await app.exec(`return document.querySelector('.markdown a')?.getAttribute('href')`), 'https://acme.example/team');

  // Without the provider's search the core's search goes out and its hits land in the prompt.
  providerSearches = false;
  await clickText(app, 'Company', { css: '[role="tab"]' });
  await clickText(app, 'Research Company');
  await waitForText(app, 'Founded 1999.');
  assert.deepEqual(ddg.queries, ['Acme company culture values', 'Acme interview process', 'Acme Engineering Manager interview questions']);
  assert.equal(ai.requests.length, 3);
  assert.ok(ai.prompt(1).tools, 'the first try asks the provider to search');
  const fallback = ai.prompt(2);
  assert.equal(fallback.tools, undefined);
  assert.ok(fallback.user.includes('\n\n=== WEB SEARCH RESULTS ===\n\nSearch: "Acme company culture values"\n' + FIRST_HIT + '\n'), fallback.user);
  assert.ok(fallback.user.endsWith('=== END SEARCH RESULTS ===\n'));
  assert.equal(fallback.user.split('\n').filter((l) => l.startsWith('- ')).length, 15, 'five hits for each of three queries');
  await waitForText(app, 'Company Intel');
  await find(app, '[title="Includes web search results"]');

  // A follow-up carries the research and the question.
  await type(app, 'input[name="follow-up"]', 'What do they value?\uE007');
  await waitForText(app, 'They value ownership.');
  const follow = ai.prompt(3).user;
  assert.ok(follow.includes('=== INTERVIEWER RESEARCH ===\nInterviewer: Sarah Chen, Engineering Manager at Acme\n'), follow);
  assert.ok(follow.includes('=== COMPANY RESEARCH ===\nCompany: Acme\n## Acme brief\nFounded 1999.\n=== END ===\n\n'), follow);
  assert.ok(follow.endsWith("User's follow-up question: What do they value?\n\nProvide a helpful, concise answer based on the research context above. Use markdown formatting."));
  await app.screenshot('research-filled');

  await clickText(app, 'Save this research');
  await waitForText(app, 'Saved (1)');
  // The button confirms the save for a moment, then offers saving again.
  const saveButton = 'button[title="Save this research"]';
  assert.equal((await textOf(app, saveButton)).trim(), 'Saved');
  await until(async () => (await textOf(app, saveButton)).trim() === 'Save Profile', 'the button to read "Save Profile" again', 5000);
  const stored = JSON.parse(await app.exec(`return localStorage.getItem('corvane_saved_research')`));
  assert.equal(stored.length, 1);
  assert.deepEqual(stored[0].profile, { name: 'Sarah Chen', company: 'Acme', role: 'Engineering Manager', notes: '' });
  assert.equal(stored[0].followUpMessages.length, 2);

  // After a restart the saved research is listed and opens with its conversation.
  await app.restart();
  await clickText(app, 'Researcher');
  await clickText(app, 'Saved (1)');
  await clickText(app, 'Sarah Chen', { css: '.disclosure button' });
  await waitForText(app, 'Leads the platform team.');
  await waitForText(app, 'They value ownership.');
  assert.equal(await app.exec(`return document.querySelector('input[name="company"]').value`), 'Acme');
  await app.screenshot('research-reopened');

  // Deleting asks first; declining keeps the entry.
  await clickText(app, 'Saved (1)');
  await clickText(app, 'Delete');
  await answerDialog(app, 'Delete research', 'Escape');
  await waitForText(app, 'Saved (1)');
  await clickText(app, 'Delete');
  await answerDialog(app, 'Delete research', 'Tab', 'Return');
  await until(async () => !(await textOf(app, '.panel-body')).includes('Saved ('), 'the saved list to go');
  assert.equal(await app.exec(`return localStorage.getItem('corvane_saved_research')`), '[]');
  assert.ok(await findByText(app, 'Research Interviewer'));
});
