// What a feature's `panel.ts` may declare, so that adding a panel touches no
// shared file: its side panel (keyed by the feature's folder name), views it
// lends to another feature's panel, and the view that takes the chat's place.
// The layout collects the declarations; every view loads on first use.

import type { Component } from 'svelte';
import type { IconName } from '../lib/components/icons';

/** The views another feature lends to a panel, by the panel's own names for its places. */
export type PanelSections = Readonly<Record<string, readonly SectionView[]>>;

export interface SectionView {
  title?: string;
  View: Component;
}

export interface PanelProps {
  /** Closes the panel (its own close button). */
  onclose: () => void;
  sections?: PanelSections;
}

export type PanelView = Component<PanelProps>;

export interface PanelEntry {
  label: string;
  icon: IconName;
  /**
   * Where the entry stands in the sidebar: the tool panels follow "AI Chat" and
   * "Mock Interview" by ascending number; "foot" stands apart at the sidebar's foot.
   */
  place: number | 'foot';
  load: () => Promise<{ default: PanelView }>;
}

/** A view shown inside another feature's panel, such as the account block of the settings. */
export interface PanelSection {
  /** The key (folder name) of the panel that shows it. */
  panel: string;
  /** The place in that panel, as the panel names it. */
  slot: string;
  /** Order among the sections of one place, ascending. */
  order: number;
  /** A heading the panel shows above the view. */
  title?: string;
  load: () => Promise<{ default: Component }>;
}

export interface FeatureEntries {
  panel?: PanelEntry;
  sections?: readonly PanelSection[];
  /** The view that takes the chat's place while `mockActive` is true. */
  mockInterview?: () => Promise<{ default: Component }>;
}
