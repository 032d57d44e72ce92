// The core's global-hotkey events, turned into this window's own events for the
// controls that act on them.

import { listen } from '../platform/bridge';

const RELAYS: readonly [core: string, windowEvent: string][] = [['global-capture', 'trigger-capture']];

/** Starts relaying; resolves to the function that stops it. */
export async function relayHotkeys(): Promise<() => void> {
  const stops = await Promise.all(
    RELAYS.map(([core, windowEvent]) => listen(core, () => window.dispatchEvent(new Event(windowEvent)))),
  );
  return () => stops.forEach((stop) => stop());
}
