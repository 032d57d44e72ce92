// The navigation's side panels and the main-area views that can take the chat's
// place. A feature offers its panel in its own `panel.ts`; the sidebar lists the
// panels present in the fixed order below, so adding a feature touches no shared
// file. Each view loads on first use so the start-up bundle stays small.

import type { Component } from 'svelte';
import type { IconName } from '../lib/components/icons';
import type { PanelKey } from './layout';

export type PanelView = Component<{ onclose: () => void }>;

export interface PanelEntry {
  key: PanelKey;
  label: string;
  icon: IconName;
  load: () => Promise<{ default: PanelView }>;
}

/** What a feature's `panel.ts` may export. */
export interface FeatureEntries {
  /** A side panel of the navigation. */
  panel?: PanelEntry;
  /** The view that takes the chat's place while `mockActive` is true. */
  mockInterview?: () => Promise<{ default: Component }>;
}

/** The sidebar's order, top to bottom; "settings" stands apart at its foot. */
export const PANEL_ORDER: readonly PanelKey[] = [
  'jobdesc',
  'coverletter',
  'networking',
  'discover',
  'research',
  'cheatsheet',
  'history',
  'debrief',
];

const features = Object.values(import.meta.glob<FeatureEntries>('../features/*/panel.ts', { eager: true }));

const byKey = new Map<PanelKey, PanelEntry>();
for (const f of features) if (f.panel) byKey.set(f.panel.key, f.panel);

/** The tool panels between "AI Chat"/"Mock Interview" and the foot of the sidebar. */
export const TOOL_PANELS: readonly PanelEntry[] = PANEL_ORDER.flatMap((key) => byKey.get(key) ?? []);

/** The entry that stands apart at the foot of the sidebar. */
export const SETTINGS_PANEL: PanelEntry | null = byKey.get('settings') ?? null;

/** The mock interview, shown in the main area instead of the chat. */
export const MOCK_INTERVIEW = features.find((f) => f.mockInterview)?.mockInterview ?? null;

export function panelEntry(key: PanelKey | null): PanelEntry | null {
  return key === null ? null : (byKey.get(key) ?? null);
}
