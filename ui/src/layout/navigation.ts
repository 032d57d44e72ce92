// The navigation: which side panel is open, whether the mock interview holds
// the main area, and the side panel's width limits.

import { writable } from 'svelte/store';
import { mockActive } from '../features/mock/store';

/** A side panel's key: the folder name of the feature that offers it. */
export type PanelKey = string;

/** The open side panel, or null. */
export const activePanel = writable<PanelKey | null>(null);

export const SIDEBAR_WIDTH = 200;
export const PANEL_MIN_WIDTH = 250;
export const PANEL_DEFAULT_WIDTH = 400;
/** The main area keeps at least this much of the window. */
export const MAIN_MIN_WIDTH = 400;

export const OVERLAY_WIDTH = 420;
export const OVERLAY_EXPANDED_HEIGHT = 600;
export const OVERLAY_COLLAPSED_HEIGHT = 54;

/** Opens the panel, or closes it when it is the one already open. */
export function togglePanel(key: PanelKey): void {
  activePanel.update((open) => (open === key ? null : key));
}

/** The panel width for a drag to `width`, in a window `windowWidth` wide. */
export function clampPanelWidth(width: number, windowWidth: number): number {
  return Math.max(PANEL_MIN_WIDTH, Math.min(width, windowWidth - MAIN_MIN_WIDTH));
}

/**
 * Whether a window `windowWidth` wide has room for a panel at its smallest and
 * the main area's own share beside it. Where it has not (the smallest windows),
 * the panel takes the room beside the sidebar and the chat comes back when the
 * panel closes: the sliver left over could not be read or typed in.
 */
export function chatBesidePanel(windowWidth: number): boolean {
  return windowWidth - MAIN_MIN_WIDTH >= PANEL_MIN_WIDTH;
}

export function showChat(): void {
  activePanel.set(null);
  mockActive.set(false);
}

export function showMockInterview(): void {
  mockActive.set(true);
  activePanel.set(null);
}

/** A side-panel entry: ends the mock view and opens the panel, or closes it when open. */
export function openPanel(key: PanelKey): void {
  mockActive.set(false);
  togglePanel(key);
}
