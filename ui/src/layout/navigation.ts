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
export const RESIZE_HANDLE_WIDTH = 4;
/** Below this the chat beside a panel breaks words over lines and its input has no room to type. */
export const CHAT_MIN_WIDTH = 280;

export const OVERLAY_WIDTH = 420;
export const OVERLAY_EXPANDED_HEIGHT = 600;
export const OVERLAY_COLLAPSED_HEIGHT = 54;

/** Opens the panel, or closes it when it is the one already open. */
export function togglePanel(key: PanelKey): void {
  activePanel.update((open) => (open === key ? null : key));
}

/** The panel width for a drag to `width`, in a window `windowWidth` wide: the chat beside it keeps its minimum. */
export function clampPanelWidth(width: number, windowWidth: number): number {
  const room = windowWidth - SIDEBAR_WIDTH - RESIZE_HANDLE_WIDTH - CHAT_MIN_WIDTH;
  return Math.max(PANEL_MIN_WIDTH, Math.min(width, room));
}

/**
 * Whether a window `windowWidth` wide has room for the chat beside a panel at its
 * smallest. Where it has not, the panel takes the room beside the sidebar and the
 * chat comes back when the panel closes: a sliver of chat cannot be read.
 */
export function chatBesidePanel(windowWidth: number): boolean {
  return windowWidth >= SIDEBAR_WIDTH + PANEL_MIN_WIDTH + RESIZE_HANDLE_WIDTH + CHAT_MIN_WIDTH;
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
