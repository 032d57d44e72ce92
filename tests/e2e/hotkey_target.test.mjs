// A global hotkey acts in one window: with the overlay shown, one Alt+S is one
// capture and one question to the model, asked from the overlay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';
import { fakeAnthropic, settingsWith } from './fakes.mjs';
import { overlayHandle, sleep, sessionWd, until, x } from './xtools.mjs';

// The questions this window has asked: each capture here adds one.
const asked = (app) => app.exec(`return document.querySelectorAll('.message.user').length`);

test('with the overlay shown, one Alt+S asks one question, in the overlay', async (t) => {
  const ai = await fakeAnthropic({ reply: 'The answer is B.' });
  t.after(() => ai.close());
  const app = await startApp(t, { env: { CORVANE_ANTHROPIC_URL: ai.url } });
  assert.deepEqual(await app.invoke('save_settings', { settings: settingsWith() }), { ok: null });
  const main = await sessionWd(app, 'GET', '/window');
  await app.waitFor('document.readyState === "complete" && !!document.querySelector("textarea")');
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  const overlay = await overlayHandle(app, main);
  await sessionWd(app, 'POST', '/window', { handle: overlay });
  await app.waitFor('document.readyState === "complete" && !!window.__corvane');
  await app.waitFor('!!document.querySelector(".capture-controls")');
  await sleep(1000); // the overlay has just been shown and focused

  x(app.display, 'xdotool', 'key', 'alt+s');
  await until(() => ai.requests.length >= 1, 'the question to reach the model');
  await app.waitFor('document.body.innerText.includes("The answer is B.")');
  await sleep(1500); // a second capture or question would have started by now
  assert.equal(ai.requests.length, 1);
  assert.equal(await asked(app), 1);
  await sessionWd(app, 'POST', '/window', { handle: main });
  assert.equal(await asked(app), 0);

  // With the overlay hidden, the main window is the one that acts.
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  x(app.display, 'xdotool', 'key', 'alt+s');
  await until(() => ai.requests.length >= 2, 'the second question to reach the model');
  await sleep(1500);
  assert.equal(ai.requests.length, 2);
  await app.waitFor('document.body.innerText.includes("The answer is B.")');
  assert.equal(await asked(app), 1);
  await sessionWd(app, 'POST', '/window', { handle: overlay });
  assert.equal(await asked(app), 1);
});
