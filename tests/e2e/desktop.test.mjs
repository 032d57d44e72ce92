// The app as one desktop application: a second start hands over to the running
// one on the session bus, and on a Wayland session (a headless Weston) the hotkeys
// go through the desktop portal's global shortcuts (a fake on a private bus).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, existsSync, chmodSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { BIN, poll, removeDir, startApp, startXvfb, windowTree } from './harness.mjs';
import { DEFAULT_SETTINGS } from './fakes.mjs';
import { focused, sleep, until, windowId, x } from './xtools.mjs';

const MAIN = 'Corvane - AI Interview Prep';
const APP_ID = 'app.corvane.Corvane';
const FAKE_PORTAL = join(dirname(BIN), 'corvane-fake-portal');
const NEEDS_X11 = 'global shortcuts need an X11 display (on Wayland, start Corvane with GDK_BACKEND=x11)';

/** Collects a child's output lines; `lines` grows as they arrive. */
function watch(proc) {
  const out = { lines: [], text: '' };
  for (const stream of [proc.stdout, proc.stderr])
    stream?.on('data', (d) => {
      out.text += d;
      out.lines = out.text.split('\n').filter(Boolean);
    });
  return out;
}

/**
 * A session bus of the test's own, with no services to activate (so nothing
 * starts a keyring that would wait for a prompt). Resolves to { address, stop() }.
 */
async function startBus(t) {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-bus-'));
  const config = join(dir, 'bus.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`,
  );
  const proc = spawn('dbus-daemon', ['--config-file', config, '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const out = watch(proc);
  const address = await until(() => out.lines[0], 'the private session bus');
  t.after(() => {
    proc.kill('SIGTERM');
    removeDir(dir);
  });
  return address;
}

/** Starts `BIN` as a user would (no driver); resolves to { proc, out, exited }. */
function launch(env) {
  const proc = spawn(BIN, [], { env: { ...process.env, NO_AT_BRIDGE: '1', ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const out = watch(proc);
  const exited = new Promise((resolve) => proc.once('exit', (code, signal) => resolve({ code, signal })));
  return { proc, out, exited };
}

test('a second start brings the running main window forward; automation sessions are never unique', async (t) => {
  const xvfb = await startXvfb();
  t.after(() => xvfb.stop());
  const bus = await startBus(t);
  const home = mkdtempSync(join(tmpdir(), 'corvane-e2e-'));
  t.after(() => removeDir(home));
  // The built icons stand in for the installed ones.
  const dataDirs = `${join(dirname(BIN), 'data')}:/usr/share`;
  const env = { DISPLAY: xvfb.display, DBUS_SESSION_BUS_ADDRESS: bus, XDG_DATA_HOME: home, XDG_CACHE_HOME: join(home, 'cache'), XDG_DATA_DIRS: dataDirs };

  const first = launch(env);
  t.after(() => first.proc.kill('SIGTERM'));
  // What xtools needs of an app to read the display.
  const view = { display: xvfb.display, xwindows: (text) => windowTree(xvfb.display).split('\n').filter((l) => l.includes(text)) };
  const main = await until(() => windowId(view, MAIN), 'the first main window');
  await until(() => focused(view) === Number(main), 'the first main window to have the focus');
  // A dock matches the window to the desktop entry by these names; a task bar may
  // take the icon from the window itself.
  const entry = readFileSync(new URL(`../../data/${APP_ID}.desktop`, import.meta.url), 'utf8');
  assert.match(entry, new RegExp(`^StartupWMClass=${APP_ID}$`, 'm'));
  assert.equal(
    x(xvfb.display, 'xprop', '-id', main, 'WM_CLASS', '_GTK_APPLICATION_ID'),
    `WM_CLASS(STRING) = "${APP_ID}", "${APP_ID}"\n_GTK_APPLICATION_ID(UTF8_STRING) = "${APP_ID}"\n`,
  );
  assert.match(x(xvfb.display, 'xprop', '-id', main, '_NET_WM_ICON'), /^_NET_WM_ICON\(CARDINAL\) = \s*Icon \(16 x 16\)/);

  // Two driven apps on the same bus run beside it, each with a window of its own,
  // which takes the focus; the hotkeys stay with the first.
  for (let i = 0; i < 2; i++) {
    const app = await startApp(t, { xvfb, env: { DBUS_SESSION_BUS_ADDRESS: bus } });
    assert.deepEqual(await app.invoke('load_settings'), { ok: DEFAULT_SETTINGS });
    await until(() => /Warning: Could not register Alt\+S shortcut: the key combination is already taken by another program/.test(app.log), 'the driven app to find Alt+S taken');
  }
  assert.equal(view.xwindows(`"${MAIN}"`).length, 3);
  await until(() => focused(view) !== Number(main), 'a driven window to take the focus');

  const second = launch(env);
  t.after(() => second.proc.kill('SIGTERM'));
  const { code } = await Promise.race([second.exited, sleep(20000).then(() => ({ code: 'still running after 20 s' }))]);
  assert.equal(code, 0, second.out.text);
  await until(() => focused(view) === Number(main), 'the first main window to get the focus back');
  assert.equal(view.xwindows(`"${MAIN}"`).length, 3, 'the second start opened no window');
  assert.doesNotMatch(first.out.text, /Could not register/);
  assert.equal(first.proc.exitCode, null, 'the first instance still runs');
});

/** A headless Weston of the test's own; resolves to its environment for clients. */
async function startWeston(t) {
  const runtime = mkdtempSync(join(tmpdir(), 'corvane-wl-'));
  chmodSync(runtime, 0o700);
  const proc = spawn('weston', ['--backend=headless-backend.so', '--socket=wayland-corvane', '--idle-time=0'], {
    env: { ...process.env, XDG_RUNTIME_DIR: runtime },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const log = watch(proc);
  t.after(() => {
    proc.kill('SIGTERM');
    removeDir(runtime);
  });
  await poll(() => existsSync(join(runtime, 'wayland-corvane')), Boolean, { what: `Weston to listen (${log.text})` });
  return { WAYLAND_DISPLAY: 'wayland-corvane', XDG_RUNTIME_DIR: runtime };
}

/** The fake portal on `bus`: { out, activate(id) }. */
async function startPortal(t, bus) {
  const proc = spawn(FAKE_PORTAL, [bus], { stdio: ['pipe', 'pipe', 'pipe'] });
  const out = watch(proc);
  t.after(() => proc.stdin.end());
  await until(() => out.lines.includes('ready'), `the fake portal (${out.text})`);
  return {
    out,
    stop: () => new Promise((resolve) => {
      proc.once('exit', resolve);
      proc.stdin.end();
    }),
    async activate(id) {
      const before = out.lines.length;
      proc.stdin.write(`activate ${id}\n`);
      await until(() => out.lines.slice(before).includes(`activated ${id}`), `the portal to press ${id}`);
    },
  };
}

const operate = (app, op) =>
  app.execAsync(
    `const done = arguments[arguments.length - 1];
     window.__corvane.operate(arguments[0]).then(done, (e) => done('error: ' + e.message));`,
    [op],
  );

test('on Wayland the stored hotkeys are bound through the desktop portal, and its activations act', async (t) => {
  const wayland = await startWeston(t);
  const bus = await startBus(t);
  const portal = await startPortal(t, bus);
  const home = mkdtempSync(join(tmpdir(), 'corvane-e2e-'));
  mkdirSync(join(home, 'app.corvane'), { recursive: true });
  const hotkeys = { toggleOverlay: 'Ctrl+Shift+O', captureScreen: 'Alt+S', toggleMic: 'Super+M' };
  writeFileSync(join(home, 'app.corvane', 'settings.json'), JSON.stringify({ app_settings: { ...DEFAULT_SETTINGS, hotkeys } }));

  const app = await startApp(t, { dataHome: home, env: { ...wayland, DBUS_SESSION_BUS_ADDRESS: bus } });
  t.after(() => removeDir(home));
  await until(() => portal.out.lines.includes('bound'), 'the app to bind its shortcuts');
  assert.deepEqual(portal.out.lines.filter((l) => l.startsWith('bind ')), [
    'bind toggle-overlay CTRL+SHIFT+o',
    'bind capture-screen ALT+s',
    'bind toggle-mic LOGO+m',
    // A record from before the listening hotkey existed gets its default.
    'bind toggle-listening ALT+l',
  ]);
  const protection = await operate(app, 'content_protection');
  assert.equal(protection.platform, 'wayland', JSON.stringify(protection));
  await app.exec(`
    window.__hotkeys = { capture: 0, mic: 0, listen: 0 };
    window.__corvane.listen('global-capture', () => window.__hotkeys.capture++);
    window.__corvane.listen('global-mic-toggle', () => window.__hotkeys.mic++);
    window.__corvane.listen('global-listen-toggle', () => window.__hotkeys.listen++);
    return true;`);

  await portal.activate('toggle-overlay');
  await until(async () => (await operate(app, 'hotkey_target')) === 'overlay', 'the overlay to show');
  await portal.activate('capture-screen');
  await portal.activate('toggle-mic');
  await portal.activate('toggle-listening');
  await app.waitFor('window.__hotkeys.capture === 1 && window.__hotkeys.mic === 1 && window.__hotkeys.listen === 1');
  await portal.activate('toggle-overlay');
  await until(async () => (await operate(app, 'hotkey_target')) === 'main', 'the overlay to hide');
  assert.doesNotMatch(app.log, /Warning: Could not register/);

  // With the portal gone, a new start has no shortcuts and says so, once per hotkey.
  await portal.stop();
  await app.restart();
  await until(() => app.log.split('\n').filter((l) => l.startsWith('Warning:')).length >= 4, 'the warning lines');
  await sleep(500);
  assert.deepEqual(
    app.log.split('\n').filter((l) => l.startsWith('Warning:')),
    ['Ctrl+Shift+O', 'Alt+S', 'Super+M', 'Alt+L'].map((k) => `Warning: Could not register ${k} shortcut: ${NEEDS_X11}`),
  );
});
