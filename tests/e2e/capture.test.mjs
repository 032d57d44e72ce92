import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';
import { XHELPER, decodePng, focused, mapState, pattern, until, windowId, x } from './xtools.mjs';

const OVERLAY = 'Corvane Overlay';
const MAIN = 'Corvane - AI Interview Prep';

// The harness's screen is 1280 x 900: five frames, each later one without its top 180 rows.
const W = 1280;
const H = 900;
const OVERLAP = 180;

/** The screen row that output row `y` of the stitched image shows. */
const screenRow = (y) => (y < H ? y : OVERLAP + ((y - H) % (H - OVERLAP)));

async function withHiddenOverlay(app) {
  x(app.display, XHELPER, 'paint');
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  const overlay = await until(() => windowId(app, OVERLAY), 'the overlay');
  assert.deepEqual(await app.invoke('toggle_overlay'), { ok: null });
  assert.equal(mapState(app, overlay), 'IsUnMapped');
  const main = windowId(app, MAIN);
  assert.equal(mapState(app, main), 'IsViewable');
  return { main, overlay };
}

test('capture_screen hides both windows, grabs five frames of the screen and shows the windows again', async (t) => {
  const app = await startApp(t);
  const { main, overlay } = await withHiddenOverlay(app);

  const started = Date.now();
  const r = await app.invoke('capture_screen', { monitorIndex: 0 });
  const took = Date.now() - started;
  assert.equal(typeof r.ok, 'string', JSON.stringify(r).slice(0, 200));
  assert.ok(took >= 2400, `the capture took only ${took} ms`);
  assert.doesNotMatch(r.ok, /^data:/);
  assert.match(r.ok, /^[A-Za-z0-9+/]+={0,2}$/);

  const image = decodePng(Buffer.from(r.ok, 'base64'));
  assert.equal(image.width, W);
  assert.equal(image.height, H + 4 * (H - OVERLAP));
  // Where the main window (900 x 700 at the origin) and the overlay were, the
  // picture shows the screen behind them: both were hidden while it was taken.
  for (let py = 0; py < image.height; py += 37) {
    for (const px of [0, 5, 213, 450, 899, 1000, W - 1]) {
      const want = [...pattern(px, screenRow(py)), 255];
      assert.deepEqual(image.pixel(px, py), want, `pixel ${px},${py}`);
    }
  }
  for (const py of [H - 1, H, H + 1, 2 * H - OVERLAP - 1, 2 * H - OVERLAP, image.height - 1])
    assert.deepEqual(image.pixel(17, py), [...pattern(17, screenRow(py)), 255], `seam row ${py}`);

  // Both windows are back, the overlay too although it was hidden before, and the
  // main window has the keyboard focus.
  assert.equal(mapState(app, main), 'IsViewable');
  assert.equal(mapState(app, overlay), 'IsViewable');
  await until(() => focused(app) === Number(main), 'the main window to have the focus');
});

test('an unknown monitor is refused and the windows still come back', async (t) => {
  const app = await startApp(t);
  const { main, overlay } = await withHiddenOverlay(app);
  assert.deepEqual(await app.invoke('capture_screen', { monitorIndex: 3 }), {
    err: 'Monitor 3 not found. 1 monitors available.',
  });
  assert.equal(mapState(app, main), 'IsViewable');
  assert.equal(mapState(app, overlay), 'IsViewable');
});
