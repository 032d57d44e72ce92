// The settings record the core uses for every AI call: the page's copy, its
// defaults, and the load/save pair. The core keeps the keys; the page only ever
// hands the whole record over with `saveSettings`.

import { get, writable } from 'svelte/store';
import { invoke } from '../platform/bridge';
import type { AppSettings, HotkeyConfig, ModelId } from '../platform/records';
import defaultsRecord from './defaults.json';

export type { AppSettings, HotkeyConfig };

// The one page-side copy of the defaults; the end-to-end tests read the same file.
const DEFAULTS = defaultsRecord as AppSettings;

export const DEFAULT_HOTKEYS: Readonly<HotkeyConfig> = Object.freeze({ ...DEFAULTS.hotkeys });

/** A fresh copy of the defaults, safe to change. */
export function defaultSettings(): AppSettings {
  return { ...DEFAULTS, hotkeys: { ...DEFAULTS.hotkeys } };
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

// The record the core holds as far as this window knows: what it last loaded or
// saved. A model choice is saved over it, so unsaved edits stay unsaved.
let coreRecord: AppSettings | null = null;

// Saves run one after another, so the core ends with the last choice made even
// when the user changes the model again before the first save has finished.
let saveQueue: Promise<unknown> = Promise.resolve();
function queued<T>(save: () => Promise<T>): Promise<T> {
  const next = saveQueue.then(save, save);
  saveQueue = next.catch(() => {});
  return next;
}

export async function loadSettings(): Promise<void> {
  try {
    const record = await invoke('load_settings');
    if (record && typeof record === 'object') {
      const next = overlaySettings(record);
      coreRecord = next;
      settings.set(next);
      whisperAvailable.set(next.openaiKey !== '');
    } else {
      // Nothing stored yet: the core runs on the defaults.
      coreRecord = defaultSettings();
    }
  } catch (e) {
    console.error('Using default settings:', e);
  }
}

/** Hands the current settings to the core; rejects with the core's text on failure. */
export async function saveSettings(): Promise<void> {
  const current = await queued(async () => {
    const record = get(settings);
    try {
      await invoke('save_settings', { settings: record });
    } catch (e) {
      console.error('Failed to save settings:', e);
      throw e;
    }
    coreRecord = record;
    whisperAvailable.set(record.openaiKey !== '');
    return record;
  });
  // Outside the queue: a slow cloud push must not hold up the next model choice.
  for (const listener of [...savedListeners]) {
    try {
      await listener(current);
    } catch (e) {
      console.error('Supabase sync skipped:', e);
    }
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
 * Takes values that came from the account's row and saves them to the core at
 * once, over what the core held, so AI calls use them; edits not yet saved with
 * "Save Settings" stay unsaved. A failure is logged; the values stay shown.
 */
export function applySyncedSettings(patch: Partial<AppSettings>): Promise<void> {
  settings.update((s) => ({ ...s, ...patch }));
  return queued(async () => {
    const record = { ...(coreRecord ?? get(settings)), ...patch };
    try {
      await invoke('save_settings', { settings: record });
      coreRecord = record;
      whisperAvailable.set(record.openaiKey !== '');
    } catch (e) {
      console.error('Failed to save synced settings:', e);
    }
  });
}

/**
 * Chooses the model and saves that choice at once, so the next question uses
 * it; other edits not yet saved with "Save Settings" stay unsaved. A failure is
 * logged and leaves the choice in the store for the next save.
 */
export function selectModel(id: ModelId): Promise<void> {
  settings.update((s) => ({ ...s, selectedModel: id }));
  return queued(async () => {
    const record = { ...(coreRecord ?? get(settings)), selectedModel: id };
    try {
      await invoke('save_settings', { settings: record });
      coreRecord = record;
    } catch (e) {
      console.error('Failed to save the model choice:', e);
    }
  });
}

/** Whether any of the three AI providers has a key of the user's own. */
export function hasOwnKey(s: AppSettings): boolean {
  return s.anthropicKey !== '' || s.openaiKey !== '' || s.geminiKey !== '';
}

/**
 * Whether the core holds a key of the user's own. This window's copy can be
 * older than the core's: the other window may have saved a key since.
 */
export async function coreHasOwnKey(): Promise<boolean> {
  try {
    const record = await invoke('load_settings');
    return !!record && typeof record === 'object' && hasOwnKey(overlaySettings(record));
  } catch {
    return false;
  }
}
