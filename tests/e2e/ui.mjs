// Driving the page as a person would, through WebDriver's element commands:
// find by CSS or by visible text, click, type, read.
import { poll, wd } from './harness.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function retry(what, fn, timeoutMs = 10000) {
  return poll(fn, (v) => v !== undefined && v !== null && v !== false, { what, timeoutMs });
}

/** The element matching `css`, waiting for it to appear. */
export async function find(app, css, timeoutMs) {
  return retry(css, async () => {
    const v = await wd(app.base, 'POST', `/session/${app.session}/element`, { using: 'css selector', value: css });
    return v[ELEMENT];
  }, timeoutMs);
}

/** The first visible button (or link, or `css` match) whose text or title contains `text`. */
export async function findByText(app, text, { css = 'button, a, [role="button"], [role="tab"]', timeoutMs } = {}) {
  return retry(`"${text}"`, async () => {
    const handle = await app.exec(
      `const [css, text] = arguments;
       const el = [...document.querySelectorAll(css)].find((e) => e.offsetParent !== null &&
         ((e.textContent || '').includes(text) || (e.getAttribute('title') || '') === text || (e.getAttribute('aria-label') || '') === text));
       return el || null;`,
      [css, text],
    );
    return handle?.[ELEMENT];
  }, timeoutMs);
}

export async function click(app, id) {
  await wd(app.base, 'POST', `/session/${app.session}/element/${id}/click`, {});
}

/**
 * Clicks the first visible control showing `text` (see findByText). A view that
 * re-renders between finding and clicking makes the element stale: find it again.
 */
export async function clickText(app, text, options) {
  for (let attempt = 0; ; attempt++) {
    try {
      await click(app, await findByText(app, text, options));
      return;
    } catch (e) {
      if (attempt >= 20 || !/stale element reference/.test(String(e?.message))) throw e;
      await sleep(100);
    }
  }
}

/**
 * Clears the field matching `css` and types `text` into it, once it takes input:
 * a field stays disabled for a moment after the answer it waited for is shown.
 */
export async function type(app, css, text, { clear = true } = {}) {
  const id = await find(app, css);
  await retry(`${css} enabled`, () => app.exec('const el = document.querySelector(arguments[0]); return !!el && !el.disabled && !el.readOnly;', [css]));
  if (clear) await wd(app.base, 'POST', `/session/${app.session}/element/${id}/clear`, {});
  await wd(app.base, 'POST', `/session/${app.session}/element/${id}/value`, { text });
}

/** Sets a long value at once (typing 40,000 characters key by key takes minutes) and fires `input`. */
export async function fill(app, css, text) {
  await find(app, css);
  await app.exec(
    `const el = document.querySelector(arguments[0]);
     const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event('input', { bubbles: true }));
     el.dispatchEvent(new Event('change', { bubbles: true }));`,
    [css, text],
  );
}

/** The visible text of the page (or of `css`). */
export async function textOf(app, css = 'body') {
  return app.exec(`const el = document.querySelector(arguments[0]); return el ? el.innerText : null;`, [css]);
}

/** Waits until the page's (or `css`'s) text contains `text`. */
export async function waitForText(app, text, { css = 'body', timeoutMs = 15000 } = {}) {
  return retry(`text "${text}"`, async () => ((await textOf(app, css)) ?? '').includes(text), timeoutMs);
}

/**
 * What the user would paste: Ctrl+V typed into a field of its own, for tests
 * that check what reached the clipboard (the page itself may not read it).
 */
export async function pasted(app) {
  await app.exec(`const f = document.createElement('textarea');
    f.id = 'e2e-paste';
    f.style.cssText = 'position:fixed;top:0;left:0;width:200px;height:40px;z-index:2147483647';
    document.body.append(f);`);
  const id = await find(app, '#e2e-paste');
  await click(app, id);
  await wd(app.base, 'POST', `/session/${app.session}/element/${id}/value`, { text: '\uE009v\uE000' });
  return app.exec(`const f = document.getElementById('e2e-paste'); const v = f.value; f.remove(); return v;`);
}
