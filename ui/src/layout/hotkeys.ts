// The core's global-hotkey events, turned into this window's own events for the
// controls that act on them. A hotkey acts in one window only: the overlay while
// it is shown, otherwise the main window (the core knows which is shown).

import { listen, operate } from '../platform/bridge';
import { isOverlay } from '../platform/window';

const RELAYS: readonly [core: string, windowEvent: string][] = [
  ['global-capture', 'trigger-capture'],
  ['global-mic-toggle', 'trigger-mic-toggle'],
  ['global-listen-toggle', 'trigger-listen-toggle'],
];

export type HotkeyTarget = 'overlay' | 'main';

/** Whether this window is the one a global hotkey should act in now. */
export async function isHotkeyTarget(): Promise<boolean> {
  const target: HotkeyTarget = await operate('hotkey_target');
  return target === (isOverlay() ? 'overlay' : 'main');
}

/** Starts relaying; resolves to the function that stops it. */
export async function relayHotkeys(): Promise<() => void> {
  const stops = await Promise.all(
    RELAYS.map(([core, windowEvent]) =>
      listen(core, () => {
        isHotkeyTarget()
          .then((mine) => {
            if (mine) window.dispatchEvent(new Event(windowEvent));
          })
          .catch((e) => console.error('[Corvane] Hotkey not relayed:', e));
      }),
    ),
  );
  return () => stops.forEach((stop) => stop());
}
