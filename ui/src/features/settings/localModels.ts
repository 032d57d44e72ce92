// The models the user's own server offers, as the settings panel's picker shows
// them: asked of the address and key as typed (saved or not), kept for the life
// of the window, and a failure kept as the line the core wrote.

import { writable } from 'svelte/store';
import { operate } from '../../platform/bridge';

export interface LocalModelList {
  /** The address the list (or the failure) belongs to. */
  baseUrl: string;
  models: string[];
  error: string | null;
}

export const localModels = writable<LocalModelList | null>(null);
export const refreshingModels = writable(false);

let latest = 0;

/**
 * Asks the server at `baseUrl` for its models; an answer overtaken by a later
 * refresh is dropped. A `quiet` refresh keeps a failure to itself (the panel
 * asks on opening, also for users who never run a server of their own).
 */
export async function refreshLocalModels(baseUrl: string, key: string, { quiet = false } = {}): Promise<void> {
  const call = ++latest;
  refreshingModels.set(true);
  let next: LocalModelList;
  try {
    const models = await operate('list_models', key ? { baseUrl, key } : { baseUrl });
    next = { baseUrl, models: Array.isArray(models) ? models.filter((m) => typeof m === 'string') : [], error: null };
  } catch (e) {
    next = { baseUrl, models: [], error: quiet ? null : e instanceof Error ? e.message : String(e) };
  }
  if (call !== latest) return;
  localModels.set(next);
  refreshingModels.set(false);
}
