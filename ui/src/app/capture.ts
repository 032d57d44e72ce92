// The screenshot attached to the next question, and the capture that makes it.

import { writable } from 'svelte/store';
import { invoke } from '../platform/bridge';

export const capturedImage = writable<string | null>(null);
export const isCapturing = writable(false);

/** Captures the screen and attaches the picture; logs and passes on a failure. */
export async function captureScreenImage(): Promise<string> {
  isCapturing.set(true);
  try {
    const image = await invoke('capture_screen', { monitorIndex: 0 });
    capturedImage.set(image);
    return image;
  } catch (e) {
    console.error('Failed to capture screen:', e);
    throw e;
  } finally {
    isCapturing.set(false);
  }
}

export function clearCapturedImage(): void {
  capturedImage.set(null);
}
