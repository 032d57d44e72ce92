import { describe, expect, it } from 'vitest';
import { createBottomPin } from './bottomPin';

/** A list of `height` pixels of content in a 100-pixel window, as the browser clamps it. */
function list(height: number) {
  let top = 0;
  const el = {
    scrollHeight: height,
    clientHeight: 100,
    get scrollTop() {
      return top;
    },
    set scrollTop(v: number) {
      top = Math.max(0, Math.min(v, el.scrollHeight - el.clientHeight));
    },
  };
  return el as typeof el & HTMLElement;
}

describe('createBottomPin', () => {
  it('follows a growing answer until the user scrolls up, and again once they are back at the end', () => {
    const pin = createBottomPin();
    const l = list(500);
    pin.follow(l);
    expect(l.scrollTop).toBe(400);
    // The answer grows before the scroll event of our own move arrives.
    l.scrollHeight = 900;
    pin.scrolled(l);
    pin.follow(l);
    expect(l.scrollTop).toBe(800);

    l.scrollTop = 650; // the user reads something earlier
    pin.scrolled(l);
    l.scrollHeight = 1400;
    pin.follow(l);
    expect(l.scrollTop).toBe(650);

    l.scrollTop = 1300; // back at the end
    pin.scrolled(l);
    l.scrollHeight = 1600;
    pin.follow(l);
    expect(l.scrollTop).toBe(1500);
  });

  it('follows again when asked to, and when the content shrinks under the user', () => {
    const pin = createBottomPin();
    const l = list(1000);
    pin.follow(l);
    l.scrollTop = 100;
    pin.scrolled(l);
    pin.pin(); // a new question
    pin.follow(l);
    expect(l.scrollTop).toBe(900);

    // An error text replaces a long answer: the browser pulls the list up to its new end.
    l.scrollHeight = 300;
    l.scrollTop = 900; // clamped to the new end
    pin.scrolled(l);
    l.scrollHeight = 350;
    pin.follow(l);
    expect(l.scrollTop).toBe(250);
  });
});
