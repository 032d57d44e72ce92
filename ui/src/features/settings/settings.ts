// The settings record the core uses for every AI call: the page's copy, its
// defaults, and the load/save pair. The core keeps the keys; the page only ever
// hands the whole record over with `saveSettings`.

import { get, writable } from 'svelte/store';
import { invoke } from '../../platform/bridge';
import type { AppSettings, HotkeyConfig } from '../../platform/records';

export type { AppSettings, HotkeyConfig };

export const DEFAULT_HOTKEYS: Readonly<HotkeyConfig> = Object.freeze({
  toggleOverlay: 'Alt+Space',
  captureScreen: 'Alt+S',
  toggleMic: 'Alt+M',
});

/** A fresh copy of the defaults, safe to change. */
export function defaultSettings(): AppSettings {
  return {
    anthropicKey: '',
    geminiKey: '',
    openaiKey: '',
    cloudflareAccountId: '',
    cloudflareApiToken: '',
    selectedModel: 'claude-sonnet',
    hotkeys: { ...DEFAULT_HOTKEYS },
  };
}

export const settings = writable<AppSettings>(defaultSettings());
/** Follows the settings as last loaded from or saved to the core, not unsaved edits. */
export const whisperAvailable = writable(false);

const SETTINGS_KEYS = Object.keys(defaultSettings()) as (keyof AppSettings)[];

/** Lays a record from the core over the defaults, key by key; `hotkeys` travels whole. */
export function overlaySettings(record: Partial<AppSettings>): AppSettings {
  const next = defaultSettings() as unknown as Record<string, unknown>;
  for (const key of SETTINGS_KEYS) {
    const value = (record as Record<string, unknown>)[key];
    if (value !== undefined && value !== null) next[key] = value;
  }
  return next as unknown as AppSettings;
}

// The record the core holds as far as this window knows.
let coreRecord: AppSettings | null = null;

export async function loadSettings(): Promise<void> {
  try {
    const record = await invoke('load_settings');
    if (record && typeof record === 'object') {
      const next = overlaySettings(record);
      coreRecord = next;
      settings.set(next);
      whisperAvailable.set(next.openaiKey !== '');
    }
  } catch (e) {
    console.error('Using default settings:', e);
  }
}

type SavedListener = (saved: AppSettings) => void | Promise<void>;
const savedListeners = new Set<SavedListener>();

/**
 * Registers a listener called after each "Save Settings" that reached the core
 * (the cloud account pushes from it). Returns the function that unregisters.
 */
export function onSettingsSaved(listener: SavedListener): () => void {
  savedListeners.add(listener);
  return () => savedListeners.delete(listener);
}

/**
 * Hands the current settings to the core; rejects with the core's text on
 * failure. A failing listener never fails the save.
 */
export async function saveSettings(): Promise<void> {
  const current = get(settings);
  try {
    await invoke('save_settings', { settings: current });
  } catch (e) {
    console.error('Failed to save settings:', e);
    throw e;
  }
  coreRecord = current;
  whisperAvailable.set(current.openaiKey !== '');
  for (const listener of [...savedListeners]) {
    try {
      await listener(current);
    } catch (e) {
      console.error('Supabase sync skipped:', e);
    }
  }
}

/**
 * Takes values that came from the account's row and saves them to the core at
 * once, over what the core held, so AI calls use them; edits not yet saved with
 * "Save Settings" stay unsaved. A failure is logged; the values stay shown.
 */
export async function applySyncedSettings(patch: Partial<AppSettings>): Promise<void> {
  settings.update((s) => ({ ...s, ...patch }));
  const record = { ...(coreRecord ?? get(settings)), ...patch };
  try {
    await invoke('save_settings', { settings: record });
    coreRecord = record;
    whisperAvailable.set(record.openaiKey !== '');
  } catch (e) {
    console.error('Failed to save synced settings:', e);
  }
}

/** Whether any of the three AI providers has a key of the user's own. */
export function hasOwnKey(s: AppSettings): boolean {
  return s.anthropicKey !== '' || s.openaiKey !== '' || s.geminiKey !== '';
}
