// End-to-end harness: the real app under its own Xvfb, driven by Debian's
// WebKitWebDriver, with its own XDG_DATA_HOME per test.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';

export const BIN = process.env.CORVANE_BIN ?? new URL('../../build/corvane', import.meta.url).pathname;
const SCREENSHOTS = process.env.CORVANE_E2E_SHOTS ?? join(tmpdir(), 'corvane-e2e-shots');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const MAIN_TITLE = 'Corvane - AI Interview Prep';

/**
 * Calls `probe` every `intervalMs` until `check` accepts its value, and resolves to
 * that value. Errors thrown by `probe` count as "not yet"; on time-out the error
 * names `what`, the last value seen and the last error swallowed.
 */
export async function poll(probe, check, { what = 'a condition', timeoutMs = 15000, intervalMs = 100 } = {}) {
  const end = Date.now() + timeoutMs;
  let last;
  let lastError;
  for (;;) {
    try {
      last = await probe();
      if (check(last)) return last;
      lastError = undefined;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > end) {
      const seen = lastError ? `last error: ${lastError.message ?? lastError}` : `last value: ${JSON.stringify(last)}`;
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what} (${seen})`);
    }
    await sleep(intervalMs);
  }
}

/**
 * Removes a test's folder. The app may still be writing its caches while it shuts
 * down, so a folder that will not go is left for the system's temporary clean-up
 * rather than failing a test that passed.
 */
export function removeDir(dir) {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  } catch {}
}

/** The app process the driver started for `dataHome` (its environment names that folder). */
export function appProcess(dataHome) {
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const env = readFileSync(`/proc/${d}/environ`, 'utf8').split('\0');
      const cmd = readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0');
      if (cmd.includes('--automation') && env.includes(`XDG_DATA_HOME=${dataHome}`)) return Number(d);
    } catch {}
  }
  throw new Error('the app process was not found');
}

/**
 * The display's window tree (`xwininfo -root -tree`). A window that closes while
 * the tree is walked makes xwininfo fail with BadWindow; the walk is then repeated.
 */
export function windowTree(display) {
  for (let attempt = 1; ; attempt++) {
    try {
      return execFileSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'pipe'] }).toString();
    } catch (e) {
      if (attempt >= 5) throw e;
    }
  }
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

/** Starts an Xvfb of its own; resolves to { display, stop() }. */
export async function startXvfb() {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let buf = '';
    proc.stdio[3].on('data', (d) => {
      buf += d.toString();
      if (buf.includes('\n')) resolve(':' + buf.trim());
    });
    proc.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
    setTimeout(() => reject(new Error('Xvfb did not start')), 15000);
  });
  return {
    display,
    stop() {
      proc.kill('SIGTERM');
    },
  };
}

export async function wd(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

/**
 * Starts Xvfb, WebKitWebDriver and the app. `env` adds to the app's environment.
 * The returned object drives the page; call `close()` at the end (t.after does it).
 */
export async function startApp(t, { env = {}, dataHome, xvfb } = {}) {
  const ownX = !xvfb;
  const x = xvfb ?? (await startXvfb());
  const home = dataHome ?? mkdtempSync(join(tmpdir(), 'corvane-e2e-'));
  mkdirSync(join(home, 'cache'), { recursive: true });
  const port = await freePort();
  const appEnv = {
    ...process.env,
    DISPLAY: x.display,
    XDG_DATA_HOME: home,
    XDG_CACHE_HOME: join(home, 'cache'),
    // No keyring unless a test brings one: the secrets fall back to the store file.
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/corvane-e2e-bus',
    ...env,
  };
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: appEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let driverLog = '';
  driver.stdout.on('data', (d) => (driverLog += d));
  driver.stderr.on('data', (d) => (driverLog += d));
  const base = `http://127.0.0.1:${port}`;
  try {
    await poll(() => wd(base, 'GET', '/status'), () => true, { what: 'WebKitWebDriver to answer', timeoutMs: 10000 });
  } catch (e) {
    throw new Error(`${e.message}; driver output: ${driverLog}`);
  }

  const app = {
    display: x.display,
    dataHome: home,
    base,
    session: null,
    get log() {
      return driverLog;
    },
    async open() {
      const caps = {
        capabilities: {
          alwaysMatch: { 'webkitgtk:browserOptions': { binary: BIN, args: ['--automation'] } },
        },
      };
      const value = await wd(base, 'POST', '/session', caps);
      app.session = value.sessionId;
      await app.waitFor('!!window.__corvane && document.readyState === "complete"');
      return app;
    },
    async quit() {
      if (!app.session) return;
      const id = app.session;
      app.session = null;
      await wd(base, 'DELETE', `/session/${id}`).catch(() => {});
    },
    /** Closes the app and starts it again over the same data folder. */
    async restart() {
      await app.quit();
      // The old process lets go of the data folder once its window is gone.
      await poll(() => app.xwindows(`"${MAIN_TITLE}"`).length, (n) => n === 0, {
        what: 'the closed app to leave the screen',
      });
      return app.open();
    },
    async exec(script, args = []) {
      return wd(base, 'POST', `/session/${app.session}/execute/sync`, { script, args });
    },
    async execAsync(script, args = []) {
      return wd(base, 'POST', `/session/${app.session}/execute/async`, { script, args });
    },
    async waitFor(expr, timeoutMs = 15000) {
      await poll(() => app.exec(`return (${expr});`), (v) => !!v, { what: expr, timeoutMs });
    },
    /** Invokes a command until `check` accepts its outcome ({ ok } or { err }); resolves to it. */
    async invokeUntil(name, args, check, timeoutMs = 15000) {
      return poll(() => app.invoke(name, args), check, { what: `${name} to answer as expected`, timeoutMs });
    },
    /** Calls a command from the page; resolves to { ok } or { err } (the rejection text). */
    async invoke(name, args = {}) {
      return app.execAsync(
        `const done = arguments[arguments.length - 1];
         window.__corvane.invoke(arguments[0], arguments[1]).then(
           (v) => done({ ok: v === undefined ? null : v }),
           (e) => done({ err: e instanceof Error ? e.message : String(e) }));`,
        [name, args],
      );
    },
    async title() {
      return wd(base, 'GET', `/session/${app.session}/title`);
    },
    async url() {
      return wd(base, 'GET', `/session/${app.session}/url`);
    },
    async screenshot(name) {
      const png = await wd(base, 'GET', `/session/${app.session}/screenshot`);
      mkdirSync(SCREENSHOTS, { recursive: true });
      const file = join(SCREENSHOTS, `${name}.png`);
      writeFileSync(file, Buffer.from(png, 'base64'));
      return file;
    },
    /** X windows whose name contains `text`, as xwininfo lines. */
    xwindows(text) {
      return windowTree(x.display).split('\n').filter((l) => l.includes(text));
    },
    async close() {
      await app.quit();
      driver.kill('SIGTERM');
      if (ownX) x.stop();
      if (!dataHome) {
        removeDir(home);
      }
    },
  };

  // The test's own after hook runs once its outcome is known: a screenshot is kept
  // only of a test that failed.
  t?.after?.(async () => {
    if (t.passed === false && app.session)
      await app.screenshot(`failure-${t.name ?? 'test'}`.replace(/\W+/g, '_')).catch(() => {});
    await app.close();
  });
  return app.open();
}
