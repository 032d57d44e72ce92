// The navigation's side panels, the views lent to them and the main-area view
// that can take the chat's place, gathered from every feature's `panel.ts`. A
// panel's key is its feature's folder name.

import type { Component } from 'svelte';
import type { FeatureEntries, PanelEntry, PanelSection, PanelSections, PanelView } from '../app/panel';

export interface Panel extends PanelEntry {
  key: string;
}

export interface PanelRegistry {
  /** The tool panels between "AI Chat"/"Mock Interview" and the foot of the sidebar, in order. */
  tools: readonly Panel[];
  /** The entries that stand apart at the foot of the sidebar. */
  foot: readonly Panel[];
  byKey: ReadonlyMap<string, Panel>;
  sectionsOf: (key: string) => readonly PanelSection[];
  mockInterview: (() => Promise<{ default: Component }>) | null;
}

/** The feature folder of a `panel.ts` path ("../features/jobs/panel.ts" → "jobs"). */
export function featureKey(path: string): string {
  const match = /\/features\/([^/]+)\/panel\.ts$/.exec(path);
  if (!match) throw new Error(`Not a feature's panel.ts: ${path}`);
  return match[1];
}

/** Arranges the declarations of every feature's `panel.ts`, keyed by their paths. */
export function arrangePanels(modules: Readonly<Record<string, FeatureEntries>>): PanelRegistry {
  const panels: Panel[] = [];
  const sections = new Map<string, PanelSection[]>();
  let mockInterview: PanelRegistry['mockInterview'] = null;
  for (const [path, entries] of Object.entries(modules)) {
    if (entries.panel) panels.push({ ...entries.panel, key: featureKey(path) });
    for (const section of entries.sections ?? []) sections.set(section.panel, [...(sections.get(section.panel) ?? []), section]);
    mockInterview ??= entries.mockInterview ?? null;
  }
  const byPlace = (a: Panel, b: Panel) => (a.place as number) - (b.place as number) || a.key.localeCompare(b.key);
  return {
    tools: panels.filter((p) => p.place !== 'foot').sort(byPlace),
    foot: panels.filter((p) => p.place === 'foot').sort((a, b) => a.key.localeCompare(b.key)),
    byKey: new Map(panels.map((p) => [p.key, p])),
    sectionsOf: (key) => [...(sections.get(key) ?? [])].sort((a, b) => a.order - b.order),
    mockInterview,
  };
}

export const PANELS = arrangePanels(import.meta.glob<FeatureEntries>('../features/*/panel.ts', { eager: true }));

export function panelEntry(key: string | null): Panel | null {
  return key === null ? null : (PANELS.byKey.get(key) ?? null);
}

export interface LoadedPanel {
  View: PanelView;
  sections: PanelSections;
}

/** Loads a panel's view together with the views lent to it, so it appears whole. */
export async function loadPanel(panel: Panel, registry: PanelRegistry = PANELS): Promise<LoadedPanel> {
  const lent = registry.sectionsOf(panel.key);
  const [module, ...views] = await Promise.all([panel.load(), ...lent.map((s) => s.load())]);
  const sections: Record<string, { title?: string; View: Component }[]> = {};
  lent.forEach((section, i) => {
    (sections[section.slot] ??= []).push({ title: section.title, View: views[i].default });
  });
  return { View: module.default, sections };
}
