import { operate } from './bridge';

/** Sets the calling window's inner size in logical pixels. */
export async function setSize(width: number, height: number): Promise<void> {
  await operate('set_size', { width, height });
}

/** Starts moving the calling window with the pointer (a press in a drag region). */
export async function startDragging(): Promise<void> {
  await operate('start_drag');
}

/** True in the overlay window, which loads the page with `overlay=true`. */
export function isOverlay(): boolean {
  return new URLSearchParams(window.location.search).get('overlay') === 'true';
}
