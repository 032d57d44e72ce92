import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startApp, startXvfb } from './harness.mjs';
import { focused, holdHotkey, mapState, overlayHandle, size, sleep, until, sessionWd, windowId, x } from './xtools.mjs';

const OVERLAY = 'Corvane Overlay';
const MAIN = 'Corvane - AI Interview Prep';

// Counts the two hotkey events as the page's own listeners see them.
async function countEvents(app) {
  await app.waitFor('!!window.__corvane && document.readyState === "complete"');
  await app.exec(`
    window.__hotkeys = { capture: 0, mic: 0, payloads: [] };
    window.__corvane.listen('global-capture', (p) => { window.__hotkeys.capture++; window.__hotkeys.payloads.push(p); });
    window.__corvane.listen('global-mic-toggle', (p) => { window.__hotkeys.mic++; window.__hotkeys.payloads.push(p); });
    return true;`);
}

test('Alt+Space creates the overlay, then hides and shows it; key releases do nothing', async (t) => {
  const app = await startApp(t);
  const key = (...args) => x(app.display, 'xdotool', ...args);
  assert.equal(windowId(app, OVERLAY), undefined);

  key('key', 'alt+space');
  const id = await until(() => windowId(app, OVERLAY), 'the overlay window');
  await until(() => mapState(app, id) === 'IsViewable', 'the overlay to be shown');
  assert.deepEqual(size(app, id), [420, 54]);
  const props = x(app.display, 'xprop', '-id', id);
  assert.match(props, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_ABOVE/);
  assert.match(props, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_SKIP_TASKBAR/);
  assert.match(props, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_SKIP_PAGER/);
  assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0,/, 'no decorations');
  await until(() => focused(app) === Number(id), 'the overlay to have the focus');

  // The overlay page is the compact layout of the same page.
  const main = await sessionWd(app, 'GET', '/window');
  await sessionWd(app, 'POST', '/window', { handle: await overlayHandle(app, main) });
  await app.waitFor('document.readyState === "complete"');
  assert.ok((await app.url()).endsWith('/index.html?overlay=true'), await app.url());
  // X11 cannot keep a window out of captures; the page can ask and say so.
  const protection = await app.execAsync(`
    const done = arguments[arguments.length - 1];
    window.__corvane.operate('content_protection').then(done);`);
  assert.equal(protection.active, false);
  assert.equal(protection.platform, 'x11');
  assert.match(protection.reason, /X11/);

  key('key', 'alt+space');
  await until(() => mapState(app, id) === 'IsUnMapped', 'the overlay to hide');

  // Only the press toggles: holding the keys (long enough for the keyboard to
  // repeat) shows it once, letting go changes nothing.
  key('keydown', 'alt+space');
  await until(() => mapState(app, id) === 'IsViewable', 'the overlay to show again');
  await until(() => focused(app) === Number(id), 'the overlay to have the focus again');
  await sleep(1500);
  assert.equal(mapState(app, id), 'IsViewable');
  key('keyup', 'alt+space');
  await sleep(700);
  assert.equal(mapState(app, id), 'IsViewable');

  // The command toggles the same window; no second overlay is ever made.
  await sessionWd(app, 'POST', '/window', { handle: main });
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  assert.equal(mapState(app, id), 'IsUnMapped');
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  assert.equal(mapState(app, id), 'IsViewable');
  assert.equal(app.xwindows(`"${OVERLAY}"`).length, 1);
  assert.doesNotMatch(app.log, /Warning: Could not register/);
});

test('Alt+S and Alt+M reach every open window once, with a null payload', async (t) => {
  const app = await startApp(t);
  const main = await sessionWd(app, 'GET', '/window');
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  const overlay = await overlayHandle(app, main);
  await countEvents(app);
  await sessionWd(app, 'POST', '/window', { handle: overlay });
  await countEvents(app);

  x(app.display, 'xdotool', 'key', 'alt+s');
  x(app.display, 'xdotool', 'key', 'alt+m');
  for (const handle of [main, overlay]) {
    await sessionWd(app, 'POST', '/window', { handle });
    await app.waitFor('window.__hotkeys.capture === 1 && window.__hotkeys.mic === 1');
  }
  // Nothing more arrives later (a release, or a second delivery).
  x(app.display, 'xdotool', 'keyup', 'alt+s');
  await sleep(700);
  for (const handle of [main, overlay]) {
    await sessionWd(app, 'POST', '/window', { handle });
    assert.deepEqual(await app.exec('return window.__hotkeys'), { capture: 1, mic: 1, payloads: [null, null] });
  }

  // A held Alt+M repeats on the keyboard but counts once; the next press counts again.
  x(app.display, 'xdotool', 'keydown', 'alt+m');
  await sleep(1500);
  x(app.display, 'xdotool', 'keyup', 'alt+m');
  x(app.display, 'xdotool', 'key', 'alt+m');
  await sleep(700);
  for (const handle of [main, overlay]) {
    await sessionWd(app, 'POST', '/window', { handle });
    assert.equal(await app.exec('return window.__hotkeys.mic'), 3);
  }
});

test('with Alt+M held by another program, start-up warns and the other hotkeys work', async (t) => {
  const xvfb = await startXvfb();
  t.after(() => xvfb.stop());
  const grab = await holdHotkey(xvfb.display, 'm');
  t.after(() => grab.release());
  const app = await startApp(t, { xvfb });
  await countEvents(app);
  await until(() => /Warning: Could not register Alt\+M shortcut: .+/.test(app.log), 'the warning line');
  const warnings = app.log.split('\n').filter((l) => /Warning|WARNING/.test(l));
  assert.deepEqual(warnings, ['Warning: Could not register Alt+M shortcut: the key combination is already taken by another program']);

  x(app.display, 'xdotool', 'key', 'alt+s');
  await app.waitFor('window.__hotkeys.capture === 1');
  x(app.display, 'xdotool', 'key', 'alt+space');
  await until(() => windowId(app, OVERLAY), 'the overlay from Alt+Space');
  x(app.display, 'xdotool', 'key', 'alt+m');
  await sleep(700);
  assert.equal(await app.exec('return window.__hotkeys.mic'), 0);
});

function running(pid) {
  try {
    return !/^\d+ \(.*\) [ZX]/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

test('closing the main window keeps the app running until the overlay is closed too', async (t) => {
  const app = await startApp(t);
  const main = await sessionWd(app, 'GET', '/window');
  const mainId = windowId(app, MAIN);
  const pid = Number(x(app.display, 'xdotool', 'getwindowpid', mainId).trim());
  assert.ok(running(pid));
  // The overlay exists but is hidden.
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  const overlay = await overlayHandle(app, main);
  const id = windowId(app, OVERLAY);
  assert.equal(mapState(app, id), 'IsUnMapped');

  await sessionWd(app, 'DELETE', '/window');
  await until(() => windowId(app, MAIN) === undefined, 'the main window to close');
  await sleep(1000);
  assert.ok(running(pid), 'the app quit with its overlay still open');

  // The hotkey still brings the overlay back; closing it ends the app.
  x(app.display, 'xdotool', 'key', 'alt+space');
  await until(() => mapState(app, id) === 'IsViewable', 'the overlay to show');
  await sessionWd(app, 'POST', '/window', { handle: overlay });
  await sessionWd(app, 'DELETE', '/window').catch(() => {});
  await until(() => !running(pid), 'the app to end');
});
