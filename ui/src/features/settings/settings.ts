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

export async function loadSettings(): Promise<void> {
  try {
    const record = await invoke('load_settings');
    if (record && typeof record === 'object') {
      const next = overlaySettings(record);
      settings.set(next);
      whisperAvailable.set(next.openaiKey !== '');
    }
  } catch (e) {
    console.error('Using default settings:', e);
  }
}

/** Hands the current settings to the core; rejects with the core's text on failure. */
export async function saveSettings(): Promise<void> {
  const current = get(settings);
  try {
    await invoke('save_settings', { settings: current });
  } catch (e) {
    console.error('Failed to save settings:', e);
    throw e;
  }
  whisperAvailable.set(current.openaiKey !== '');
}

/** Whether any of the three AI providers has a key of the user's own. */
export function hasOwnKey(s: AppSettings): boolean {
  return s.anthropicKey !== '' || s.openaiKey !== '' || s.geminiKey !== '';
}
