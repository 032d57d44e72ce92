// The navigation's side panels, top to bottom, and the main-area views that
// can take the chat's place. An entry is listed only once its view exists; each
// view loads on first use so the start-up bundle stays small.

import type { Component } from 'svelte';
import type { PanelKey } from '../lib/stores';
import type { IconName } from './icons';

export type PanelView = Component<{ onclose: () => void }>;

export interface PanelEntry {
  key: PanelKey;
  label: string;
  icon: IconName;
  load: () => Promise<{ default: PanelView }>;
}

/** The tool panels between "AI Chat"/"Mock Interview" and the foot of the sidebar. */
export const TOOL_PANELS: readonly PanelEntry[] = [];

/** The entry that stands apart at the foot of the sidebar. */
export const SETTINGS_PANEL = null as PanelEntry | null;

/** The mock interview, shown in the main area instead of the chat. */
export const MOCK_INTERVIEW = null as (() => Promise<{ default: Component }>) | null;

export function panelEntry(key: PanelKey | null): PanelEntry | null {
  if (key === null) return null;
  if (SETTINGS_PANEL?.key === key) return SETTINGS_PANEL;
  return TOOL_PANELS.find((p) => p.key === key) ?? null;
}
