// A list that grows at its end (a chat, a follow-up conversation) follows what
// is added while the user reads the end, and stays put once they scroll up to
// read something earlier; scrolling back down to the end follows again.

/** Within this many pixels of the end the list counts as at its end. */
const AT_END_PX = 8;

export interface BottomPin {
  /** The list's scroll handler. */
  scrolled(list: HTMLElement): void;
  /** Follows the end again, whatever the user did (they asked something new). */
  pin(): void;
  /** Scrolls the list to its end, unless the user has scrolled away from it. */
  follow(list: HTMLElement): void;
}

export function createBottomPin(): BottomPin {
  let pinned = true;
  // Where the list was last left; our own scrolling only ever moves it down, so
  // a position above it is the user's doing.
  let lastTop = 0;
  return {
    scrolled(list) {
      const top = list.scrollTop;
      if (list.scrollHeight - top - list.clientHeight <= AT_END_PX) pinned = true;
      else if (top < lastTop) pinned = false;
      lastTop = top;
    },
    pin() {
      pinned = true;
    },
    follow(list) {
      if (!pinned) return;
      list.scrollTop = list.scrollHeight;
      lastTop = list.scrollTop;
    },
  };
}
