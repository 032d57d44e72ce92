// X11 look-ups and key presses for the overlay and capture tests: xdotool, xprop,
// xwininfo and the test X client (corvane-xhelper, built next to the executable).
import { execFileSync, spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { BIN, poll, wd } from './harness.mjs';

export const XHELPER = join(dirname(BIN), 'corvane-xhelper');
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const xenv = (display) => ({ ...process.env, DISPLAY: display });
export const x = (display, tool, ...args) => execFileSync(tool, args, { env: xenv(display) }).toString();

/** The X window id ("0x…") of the window titled exactly `title`, or undefined. */
export function windowId(app, title) {
  const line = app.xwindows(`"${title}"`)[0];
  return line?.trim().split(/\s+/)[0];
}

export function mapState(app, id) {
  return /Map State: (\w+)/.exec(x(app.display, 'xwininfo', '-id', id))[1];
}

export function size(app, id) {
  const info = x(app.display, 'xwininfo', '-id', id);
  return [Number(/Width: (\d+)/.exec(info)[1]), Number(/Height: (\d+)/.exec(info)[1])];
}

export function focused(app) {
  return Number(x(app.display, 'xdotool', 'getwindowfocus').trim());
}

/** Polls `fn` until it returns something truthy; throws naming `what` (and the last
 * error swallowed) after `ms`, generous: a loaded two-core machine can take seconds
 * to start a web view. */
export function until(fn, what, ms = 20000) {
  return poll(fn, Boolean, { what, timeoutMs: ms });
}

/** Holds Alt+KEY on `display` with another X client; resolves to { release() }. */
export async function holdHotkey(display, key) {
  const proc = spawn(XHELPER, ['grab', key], { env: xenv(display), stdio: ['pipe', 'pipe', 'pipe'] });
  let err = '';
  proc.stderr.on('data', (d) => (err += d));
  await new Promise((resolve, reject) => {
    proc.stdout.once('data', resolve);
    proc.once('exit', (code) => reject(new Error(`corvane-xhelper grab ${key} exited ${code}: ${err}`)));
  });
  return {
    release() {
      proc.stdin.end();
    },
  };
}

/** The colour corvane-xhelper paints at (px, py): [r, g, b]. */
export const pattern = (px, py) => [px & 255, py & 255, (px * 3 + py * 7) & 255];

// WebDriver requests the harness does not wrap: window handles, switching, closing.
export function sessionWd(app, method, path, body) {
  return wd(app.base, method, `/session/${app.session}${path}`, body);
}

/** The driver's handle of the overlay, once it has one beside the main window. */
export async function overlayHandle(app, mainHandle) {
  const handles = await until(async () => {
    const all = await sessionWd(app, 'GET', '/window/handles');
    return all.length === 2 && all;
  }, 'the overlay to reach the driver');
  return handles.find((h) => h !== mainHandle);
}

/** Decodes an 8-bit RGBA PNG (any row filter): { width, height, pixel(x, y) → [r, g, b, a] }. */
export function decodePng(buf) {
  if (buf.subarray(0, 8).toString('binary') !== '\x89PNG\r\n\x1a\n') throw new Error('not a PNG');
  let pos = 8;
  let width, height;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.subarray(pos + 4, pos + 8).toString('ascii');
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 6 || data[12] !== 0) throw new Error('not 8-bit RGBA without interlace');
    } else if (type === 'IDAT') idat.push(data);
    pos += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = out.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? out.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= 4 ? row[i - 4] : 0;
      const b = up[i];
      const c = i >= 4 ? up[i - 4] : 0;
      let p = src[i];
      if (filter === 1) p += a;
      else if (filter === 2) p += b;
      else if (filter === 3) p += (a + b) >> 1;
      else if (filter === 4) {
        const e = a + b - c;
        const pa = Math.abs(e - a), pb = Math.abs(e - b), pc = Math.abs(e - c);
        p += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = p & 255;
    }
  }
  return {
    width,
    height,
    pixel: (px, py) => [...out.subarray((py * width + px) * 4, (py * width + px) * 4 + 4)],
  };
}

/** Picks `path` in the open dialog the page just asked for, as a user typing it would. */
export async function answerOpenDialog(app, path) {
  const id = await until(() => x(app.display, 'xdotool', 'search', '--name', '^Open File$').trim().split('\n')[0], 'the open dialog');
  x(app.display, 'xdotool', 'windowfocus', '--sync', id);
  await sleep(300);
  // "/" opens the chooser's location field; the rest of the path follows.
  x(app.display, 'xdotool', 'type', '--window', id, '/');
  await sleep(300);
  x(app.display, 'xdotool', 'type', '--window', id, path.slice(1));
  await sleep(300);
  x(app.display, 'xdotool', 'key', '--window', id, 'Return');
}

/** The X window id of the GTK save dialog titled `title`, once it is shown. */
export function saveDialogId(app, title = 'Save File') {
  return until(() => x(app.display, 'xdotool', 'search', '--name', `^${title}$`).trim().split('\n')[0], 'the save dialog');
}

/**
 * Answers the GTK save dialog as a user would: select the name field's text, type
 * a full path over it and press Return. `onEnter` runs just before Return.
 */
export async function answerSaveDialog(app, path, { title, onEnter } = {}) {
  const id = await saveDialogId(app, title);
  x(app.display, 'xdotool', 'windowfocus', '--sync', id);
  await sleep(300);
  x(app.display, 'xdotool', 'key', '--clearmodifiers', 'ctrl+a');
  x(app.display, 'xdotool', 'type', '--delay', '2', path);
  onEnter?.();
  x(app.display, 'xdotool', 'key', 'Return');
}
