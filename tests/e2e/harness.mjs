// End-to-end harness: the real app under its own Xvfb, driven by Debian's
// WebKitWebDriver, with its own XDG_DATA_HOME per test.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';

export const BIN = process.env.CORVANE_BIN ?? new URL('../../build/corvane', import.meta.url).pathname;
const SCREENSHOTS = process.env.CORVANE_E2E_SHOTS ?? join(tmpdir(), 'corvane-e2e-shots');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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
  for (let i = 0; ; i++) {
    try {
      await wd(base, 'GET', '/status');
      break;
    } catch (e) {
      if (i > 100) throw new Error('WebKitWebDriver did not start: ' + driverLog);
      await sleep(100);
    }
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
      await sleep(300);
      return app.open();
    },
    async exec(script, args = []) {
      return wd(base, 'POST', `/session/${app.session}/execute/sync`, { script, args });
    },
    async execAsync(script, args = []) {
      return wd(base, 'POST', `/session/${app.session}/execute/async`, { script, args });
    },
    async waitFor(expr, timeoutMs = 15000) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        try {
          if (await app.exec(`return (${expr});`)) return;
        } catch {}
        if (Date.now() > end) throw new Error(`timed out waiting for ${expr}`);
        await sleep(100);
      }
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
      const out = execFileSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: x.display } }).toString();
      return out.split('\n').filter((l) => l.includes(text));
    },
    async close() {
      await app.quit();
      driver.kill('SIGTERM');
      if (ownX) x.stop();
      if (!dataHome) {
        try {
          rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
        } catch {}
      }
    },
  };

  t?.after?.(async () => {
    if (t.failed !== false && app.session) await app.screenshot(`failure-${t.name ?? 'test'}`.replace(/\W+/g, '_')).catch(() => {});
    await app.close();
  });
  return app.open();
}
