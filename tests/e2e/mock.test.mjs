// A typed mock interview from setup to summary, then the practice history it
// fills (with a chat that is cleared), its study plan and "Clear All".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, wd } from './harness.mjs';
import { fakeAnthropic, settingsWith } from './fakes.mjs';
import { clickText, fill, textOf, type, waitForText } from './ui.mjs';

const COACH = 'You are an expert interview coach';
const QUESTIONS = ['Tell me about a time you resolved a conflict.', 'Describe a project you led.', 'When did you fail, and what did you learn?'];
const SCORES = [70, 85, 90];
const SUMMARY = 'Solid, structured answers overall.\n\n**Top 3 Strengths**\n- Clear situations';
const PLAN = `## Performance Overview\n${'Practise one STAR story a day and time yourself. '.repeat(12)}\n## Goals for Next Week\n- Three mock interviews`;

function replyTo(body) {
  const user = body.messages.at(-1).content;
  const text = typeof user === 'string' ? user : user.map((c) => c.text ?? '').join('');
  if (text.startsWith('You are conducting')) return QUESTIONS[(text.match(/\n- /g) ?? []).length];
  if (text.startsWith('Score this interview answer')) {
    const n = QUESTIONS.findIndex((q) => text.includes(`Question: ${q}\n`));
    return `SCORE: ${SCORES[n]}\n\n**Strengths:**\n- Specific example\n\n**Areas for Improvement:**\n- Quantify the result`;
  }
  if (text.startsWith('Summarize this mock')) return SUMMARY;
  if (text.startsWith('Based on this interview practice history')) return PLAN;
  return `An answer to: ${text}`;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function setWindowSize(app, width, height) {
  await wd(app.base, 'POST', `/session/${app.session}/window/rect`, { width, height }).catch(() => {});
  await app.waitFor(`window.innerWidth <= ${width} && window.innerHeight <= ${height}`, 5000).catch(() => {});
  await sleep(300);
}

test('a typed mock interview to its summary fills the history; chat, study plan and Clear All', async (t) => {
  const fake = await fakeAnthropic({ reply: replyTo, chunk: 16, pauseMs: 25 });
  t.after(() => fake.close());
  const app = await startApp(t, { env: { CORVANE_ANTHROPIC_URL: fake.url } });
  assert.deepEqual(await app.invoke('save_settings', { settings: settingsWith() }), { ok: null });
  // The page reads the settings at start: load it again so the chat sees the key.
  await app.exec('location.reload()');
  await app.waitFor('!!window.__corvane && document.readyState === "complete" && !!document.querySelector(".sidebar")');

  await clickText(app, 'Mock Interview', { css: '.sidebar button' });
  await waitForText(app, 'Practice with AI-powered interview questions');
  await app.screenshot('mock-setup');
  await fill(app, 'input[type="range"]', '3');
  await waitForText(app, 'Number of Questions: 3');
  await clickText(app, 'Start Mock Interview');

  for (let i = 0; i < 3; i++) {
    await waitForText(app, QUESTIONS[i]);
    assert.match(await textOf(app, '.progress'), new RegExp(`Question ${i + 1} of 3\\s+Behavioral`));
    if (i === 0) await app.screenshot('mock-question');
    await type(app, '#mock-answer', `My answer number ${i + 1}, with a clear result.`);
    await clickText(app, 'Submit Answer');
    await waitForText(app, `${SCORES[i]}/100`, { css: '.feedback-card' });
    await waitForText(app, 'Quantify the result', { css: '.feedback-card' });
    if (i === 0) await app.screenshot('mock-feedback');
    await clickText(app, i === 2 ? 'Finish Interview' : 'Next Question');
  }

  await waitForText(app, 'Interview Complete');
  await waitForText(app, 'Solid, structured answers overall.');
  const summary = await textOf(app, '.mock');
  assert.match(summary, /82\s*\/100/);
  assert.match(summary, /Behavioral Interview - 3 Questions/);
  assert.match(summary, /Q1\s+70[\s\S]*Q2\s+85[\s\S]*Q3\s+90/);
  await app.screenshot('mock-summary');
  await setWindowSize(app, 600, 500);
  await app.screenshot('mock-summary-small');
  await setWindowSize(app, 900, 700);

  // Every request went through send_message, with the coach's system prompt, in order.
  const kinds = fake.requests.map((_, i) => {
    const { system, user } = fake.prompt(i);
    assert.ok(system.includes(COACH), `request ${i} lacks the coach prompt`);
    return user.split('\n')[0].split(' ').slice(0, 2).join(' ');
  });
  assert.deepEqual(kinds, [
    'You are', 'Score this', 'You are', 'Score this', 'You are', 'Score this', 'Summarize this',
  ]);
  assert.ok(!fake.prompt(0).user.includes('Do NOT repeat'));
  assert.ok(fake.prompt(4).user.includes(`Do NOT repeat these previous questions:\n- ${QUESTIONS[0]}\n- ${QUESTIONS[1]}\n`));
  assert.ok(fake.prompt(1).user.includes("Candidate's Answer: My answer number 1, with a clear result.\n"));
  assert.ok(fake.prompt(6).user.includes('Q3: When did you fail, and what did you learn?\nAnswer: My answer number 3, with a clear result.\nScore: 90/100\n\nAverage Score: 82/100'));

  const stored = JSON.parse(await app.exec('return localStorage.getItem("corvane_mock_sessions")'));
  assert.equal(stored.length, 1);
  assert.equal(stored[0].overallScore, 82);
  assert.deepEqual(stored[0].questions.map((q) => q.score), SCORES);

  await clickText(app, 'Back to Chat');
  await waitForText(app, 'Ready for your interview');

  // A chat of two answered questions, cleared, becomes one "Chat" entry.
  for (const q of ['How do I explain a career gap?', 'And a short notice period?']) {
    await type(app, '.chat-input textarea', q);
    await clickText(app, 'Send');
    await waitForText(app, `An answer to: ${q}`);
  }
  await clickText(app, 'Clear chat');
  await waitForText(app, 'Ready for your interview');

  await clickText(app, 'History', { css: '.sidebar button' });
  await waitForText(app, 'Clear All');
  const rows = await app.exec('return [...document.querySelectorAll(".entry")].map((e) => e.innerText)');
  assert.equal(rows.length, 2);
  assert.match(rows[0], /^Chat[\s\S]*2 questions/);
  assert.ok(!rows[0].includes('/100'));
  assert.match(rows[0], /How do I explain a career gap\?/);
  assert.match(rows[1], /^Mock[\s\S]*3 questions\s+82\/100/);
  assert.match(rows[1], /Solid, structured answers overall\./);
  const figures = await textOf(app, '.figures');
  assert.match(figures, /2\s+Sessions\s+5\s+Questions\s+82\s+Avg Score\s+1\s+Day Streak/);
  assert.match(await textOf(app, '.legend'), /Mock \(1\)\s+Chat \(1\)/);
  await app.screenshot('history-filled');

  // The plan streams: part of it shows while the button still says "Generating...".
  const before = fake.requests.length;
  await clickText(app, 'Generate Study Plan');
  await waitForText(app, 'Performance Overview', { css: '.plan' });
  const streaming = await app.exec('return [document.body.innerText.includes("Generating..."), document.querySelector(".plan").innerText.length]');
  assert.equal(streaming[0], true, 'the plan showed only once complete');
  assert.ok(streaming[1] < PLAN.length);
  await app.screenshot('history-generating');
  await waitForText(app, 'Three mock interviews', { css: '.plan' });
  await waitForText(app, 'Generate Study Plan');
  const planPrompt = fake.prompt(before);
  assert.ok(planPrompt.system.includes(COACH));
  assert.match(planPrompt.user, /Interview Practice History \(2 total sessions\):\n\n- .+: chat session, 2 questions \[chat\] — How do I explain a career gap\?\n- .+: mock session, 3 questions, avg score: 82\/100 \[behavioral\] — Solid, structured answers overall\.\n/);
  await app.screenshot('history-plan');
  await setWindowSize(app, 600, 500);
  await app.screenshot('history-plan-small');
  await setWindowSize(app, 900, 700);

  await clickText(app, 'Clear All');
  await waitForText(app, 'No practice sessions yet. Start a mock interview or chat to track your progress!');
  assert.equal(await app.exec('return document.querySelector(".plan")'), null);
  assert.equal(await app.exec('return localStorage.getItem("corvane_history")'), null);
  assert.match(await textOf(app, '.figures'), /0\s+Sessions\s+0\s+Questions\s+—\s+Avg Score\s+0\s+Day Streak/);
  await app.screenshot('history-empty');
});

test('a chat whose window closes is in the history at the next start', async (t) => {
  const fake = await fakeAnthropic({ reply: 'Lead with the result, then the context.' });
  t.after(() => fake.close());
  const app = await startApp(t, { env: { CORVANE_ANTHROPIC_URL: fake.url } });
  assert.deepEqual(await app.invoke('save_settings', { settings: settingsWith() }), { ok: null });
  await app.exec('location.reload()');
  await app.waitFor('!!window.__corvane && document.readyState === "complete" && !!document.querySelector(".sidebar")');
  await type(app, '.chat-input textarea', 'How should I open my answers?');
  await clickText(app, 'Send');
  await waitForText(app, 'Lead with the result');

  // Closing the window ends the app; the next start reads what the page kept.
  await wd(app.base, 'DELETE', `/session/${app.session}/window`);
  app.session = null;
  await sleep(1000);
  await app.open();
  await clickText(app, 'History', { css: '.sidebar button' });
  await waitForText(app, 'Clear All');
  const rows = await app.exec('return [...document.querySelectorAll(".entry")].map((e) => e.innerText)');
  assert.equal(rows.length, 1);
  assert.match(rows[0], /^Chat[\s\S]*1 questions[\s\S]*How should I open my answers\?/);
});
