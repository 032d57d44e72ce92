// A global hotkey acts in one window: with the overlay shown, one Alt+S is one
// capture and one question to the model, asked from the overlay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';
import { fakeAnthropic, settingsWith } from './fakes.mjs';
import { sleep, sessionWd, until, x } from './xtools.mjs';

// Counts this window's capture_screen calls as they leave the page.
const countCaptures = (app) =>
  app.exec(`
    const handler = window.webkit.messageHandlers.corvane;
    const post = handler.postMessage.bind(handler);
    window.__captures = 0;
    handler.postMessage = (message) => {
      if (message && message.cmd === 'capture_screen') window.__captures++;
      return post(message);
    };
    return true;`);

test('with the overlay shown, one Alt+S makes one capture and one request, in the overlay', async (t) => {
  const ai = await fakeAnthropic({ reply: 'The answer is B.' });
  t.after(() => ai.close());
  const app = await startApp(t, { env: { CORVANE_ANTHROPIC_URL: ai.url } });
  assert.deepEqual(await app.invoke('save_settings', { settings: settingsWith() }), { ok: null });
  const main = await sessionWd(app, 'GET', '/window');
  await app.waitFor('document.readyState === "complete" && !!document.querySelector("textarea")');
  await countCaptures(app);
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  const overlay = await until(async () => {
    const all = await sessionWd(app, 'GET', '/window/handles');
    return all.length === 2 && all.find((h) => h !== main);
  }, 'the overlay to reach the driver');
  await sessionWd(app, 'POST', '/window', { handle: overlay });
  await app.waitFor('document.readyState === "complete" && !!window.__corvane');
  await sleep(500); // the overlay page's listeners are in place once it has mounted
  await countCaptures(app);

  x(app.display, 'xdotool', 'key', 'alt+s');
  await until(() => ai.requests.length >= 1, 'the question to reach the model');
  await app.waitFor('document.body.innerText.includes("The answer is B.")');
  await sleep(1500); // a second capture or question would have started by now
  assert.equal(ai.requests.length, 1);
  assert.equal(await app.exec('return window.__captures'), 1);
  await sessionWd(app, 'POST', '/window', { handle: main });
  assert.equal(await app.exec('return window.__captures'), 0);

  // With the overlay hidden, the main window is the one that acts.
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  x(app.display, 'xdotool', 'key', 'alt+s');
  await until(() => ai.requests.length >= 2, 'the second question to reach the model');
  await sleep(1500);
  assert.equal(ai.requests.length, 2);
  assert.equal(await app.exec('return window.__captures'), 1);
  await sessionWd(app, 'POST', '/window', { handle: overlay });
  assert.equal(await app.exec('return window.__captures'), 1);
});
