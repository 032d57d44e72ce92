import { invoke } from '../platform/bridge';

/** Shows or hides the overlay window; a failure is only logged. */
export function toggleOverlay(): void {
  invoke('toggle_overlay').catch((e) => console.error('Failed to toggle overlay:', e));
}
