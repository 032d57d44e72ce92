// The settings record the core uses for every AI call: the page's copy, its
// defaults, and the load/save pair. The core keeps the keys; the page only ever
// hands the whole record over with `saveSettings`.

import { derived, get, writable, type Readable } from 'svelte/store';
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

/** Whether a recording can be transcribed: an OpenAI key, or a transcription server of the user's own. */
export function canTranscribe(s: AppSettings): boolean {
  return s.openaiKey !== '' || s.transcriptionUrl.trim() !== '';
}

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
const coreStore = writable<AppSettings | null>(null);
/** What the core holds as far as this window knows; null until it has been asked. */
export const coreSettings: Readable<AppSettings | null> = { subscribe: coreStore.subscribe };

function heldByCore(record: AppSettings): void {
  coreRecord = record;
  coreStore.set(record);
  whisperAvailable.set(canTranscribe(record));
}

function sameSettings(a: AppSettings, b: AppSettings): boolean {
  return SETTINGS_KEYS.every((key) => (key === 'hotkeys' ? JSON.stringify(a.hotkeys) === JSON.stringify(b.hotkeys) : a[key] === b[key]));
}

/** Whether the panel's fields hold edits the core does not have yet. */
export const unsavedChanges: Readable<boolean> = derived([settings, coreStore], ([s, core]) => core !== null && !sameSettings(s, core));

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
      settings.set(next);
      heldByCore(next);
    } else {
      // Nothing stored yet: the core runs on the defaults.
      heldByCore(defaultSettings());
    }
  } catch (e) {
    console.error('Using default settings:', e);
  }
}

/** A line about what followed a save (the account push), for the panel to show; null says nothing. */
type SavedListener = (saved: AppSettings) => void | string | null | Promise<void | string | null>;
const savedListeners = new Set<SavedListener>();

/**
 * Registers a listener called after each save that reached the core, "Save
 * Settings" or a model choice (the cloud account pushes from it). Returns the
 * function that unregisters.
 */
export function onSettingsSaved(listener: SavedListener): () => void {
  savedListeners.add(listener);
  return () => savedListeners.delete(listener);
}

/** Runs the listeners one after another; resolves to the lines they have to say. */
async function tellListeners(saved: AppSettings): Promise<string[]> {
  const lines: string[] = [];
  for (const listener of [...savedListeners]) {
    try {
      const line = await listener(saved);
      if (typeof line === 'string' && line) lines.push(line);
    } catch (e) {
      console.error('Supabase sync skipped:', e);
    }
  }
  return lines;
}

export interface SaveOutcome {
  /** What followed the save (the account push), once it is done; never rejects. */
  followUps: Promise<string[]>;
}

/**
 * Hands the current settings to the core; resolves as soon as the core has them
 * (the account push runs on, its result in `followUps`), rejects with the core's
 * text on failure.
 */
export async function saveSettings(): Promise<SaveOutcome> {
  const current = await queued(async () => {
    const record = get(settings);
    try {
      await invoke('save_settings', { settings: record });
    } catch (e) {
      console.error('Failed to save settings:', e);
      throw e;
    }
    heldByCore(record);
    return record;
  });
  // Outside the queue: a slow cloud push must not hold up the next model choice.
  return { followUps: tellListeners(current) };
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
      heldByCore(record);
    } catch (e) {
      console.error('Failed to save synced settings:', e);
    }
  });
}

// What the local choice means: a model on a server. Choosing it saves these with
// it, or the core would ask an address or model the user has not saved yet.
const LOCAL_FIELDS = ['localBaseUrl', 'localKey', 'localModel'] as const;

/**
 * Chooses the model and saves that choice at once, so the next question uses
 * it; other edits not yet saved with "Save Settings" stay unsaved (for the local
 * model, its server and model id go with it). The account hears of the choice as
 * of a save. A failure is logged and leaves the choice in the store for the next
 * save.
 */
export function selectModel(id: ModelId): Promise<void> {
  settings.update((s) => ({ ...s, selectedModel: id }));
  return queued(async () => {
    const shown = get(settings);
    const record: AppSettings = { ...(coreRecord ?? shown), selectedModel: id };
    if (id === 'local') for (const key of LOCAL_FIELDS) record[key] = shown[key];
    try {
      await invoke('save_settings', { settings: record });
    } catch (e) {
      console.error('Failed to save the model choice:', e);
      return;
    }
    heldByCore(record);
    void tellListeners(record);
  });
}

/** Picks a model of the user's own server: the local choice, with this model id. */
export function selectLocalModel(model: string): Promise<void> {
  settings.update((s) => ({ ...s, localModel: model }));
  return selectModel('local');
}

/**
 * Whether the user has a provider of their own: a key of one of the three cloud
 * providers, or the local model server (which needs none).
 */
export function hasOwnKey(s: AppSettings): boolean {
  return s.selectedModel === 'local' || s.anthropicKey !== '' || s.openaiKey !== '' || s.geminiKey !== '';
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
