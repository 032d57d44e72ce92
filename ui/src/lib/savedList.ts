// The career tools' lists in local storage: newest first, capped, and read with a
// guard, since the stored text may come from an older build, another window or a
// hand edit. A stored value that is not a list of records is never trusted: the
// list in memory stays as it was and the view's own text is logged.

import { get, writable, type Readable } from 'svelte/store';

export interface SavedListOptions {
  /** The local-storage key ("corvane_…"). */
  key: string;
  /** How many entries are kept. */
  cap: number;
  /** Logged with the reason when the stored value cannot be used. */
  logText: string;
  /** Defaults to the page's local storage. */
  storage?: () => Storage | undefined;
}

export interface SavedList<T extends { id: string }> extends Readable<T[]> {
  /** Reads the stored list; returns the list now in memory. */
  load(): T[];
  /** Puts the entry first (replacing an entry with its id), caps and writes. */
  put(entry: T): void;
  /** Replaces the entry with the same id where it stands; returns false when absent. */
  update(entry: T): boolean;
  remove(id: string): void;
  clear(): void;
  /** Replaces the whole list (capped) and writes it. */
  replace(entries: T[]): void;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The stored text as a list of records, or the reason it is not one. */
export function parseSavedList<T>(raw: string | null): { list: T[] } | { error: string } {
  if (raw === null) return { list: [] };
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
  if (!Array.isArray(value)) return { error: 'the stored value is not a list' };
  if (!value.every(isRecord)) return { error: 'the stored list holds entries that are not records' };
  return { list: value as T[] };
}

/** The page's local storage, or undefined where it cannot be had. */
export function pageStorage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

export function createSavedList<T extends { id: string }>(options: SavedListOptions): SavedList<T> {
  const store = writable<T[]>([]);
  const storage = options.storage ?? pageStorage;

  function write(list: T[]): void {
    const capped = list.slice(0, options.cap);
    store.set(capped);
    try {
      storage()?.setItem(options.key, JSON.stringify(capped));
    } catch (e) {
      console.error(options.logText, e);
    }
  }

  return {
    subscribe: store.subscribe,
    load() {
      let raw: string | null;
      try {
        raw = storage()?.getItem(options.key) ?? null;
      } catch (e) {
        console.error(options.logText, e);
        return get(store);
      }
      const parsed = parseSavedList<T>(raw);
      if ('error' in parsed) {
        console.error(options.logText, parsed.error);
        return get(store);
      }
      const list = parsed.list.slice(0, options.cap);
      store.set(list);
      return list;
    },
    put(entry) {
      write([entry, ...get(store).filter((e) => e.id !== entry.id)]);
    },
    update(entry) {
      const list = get(store);
      const at = list.findIndex((e) => e.id === entry.id);
      if (at < 0) return false;
      write(list.map((e, i) => (i === at ? entry : e)));
      return true;
    },
    remove(id) {
      write(get(store).filter((e) => e.id !== id));
    },
    clear() {
      write([]);
    },
    replace(entries) {
      write(entries);
    },
  };
}

/**
 * Puts an entry first in a stored list after reading what another window may
 * have added. A stored value that cannot be read is left as it is (it may be
 * recovered by hand) and the entry is not stored; `logText` says so.
 */
export function putStored<T extends { id: string }>(list: SavedList<T>, key: string, entry: T, logText: string): boolean {
  let raw: string | null;
  try {
    raw = pageStorage()?.getItem(key) ?? null;
  } catch (e) {
    console.error(logText, e);
    return false;
  }
  const parsed = parseSavedList<T>(raw);
  if ('error' in parsed) {
    console.error(logText, parsed.error);
    return false;
  }
  list.load();
  list.put(entry);
  return true;
}
