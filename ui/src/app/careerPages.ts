// The career pages the user follows, shared by the discover panel and the
// account sync (both add to it: the panel by hand, the sync from the account's
// row). They are also kept in local storage: a user without an account would
// otherwise lose the list at every restart. `careerPages` stays the one source;
// every change to it is written.

import { writable } from 'svelte/store';
import { pageStorage, parseSavedList } from '../lib/savedList';

export interface CareerPage {
  id: string;
  url: string;
  label: string;
  lastCrawledAt: number | null;
}

export const CAREER_PAGES_KEY = 'corvane_career_pages';
const LOAD_LOG = '[Corvane] Failed to load career pages:';
const SAVE_LOG = '[Corvane] Failed to save career pages:';

function isCareerPage(v: Record<string, unknown>): boolean {
  return (
    typeof v.id === 'string' &&
    typeof v.url === 'string' &&
    typeof v.label === 'string' &&
    (v.lastCrawledAt === null || v.lastCrawledAt === undefined || typeof v.lastCrawledAt === 'number')
  );
}

/** The stored list, or an empty one (logged) when the stored text is not a list of pages. */
export function readCareerPages(raw: string | null): CareerPage[] {
  const parsed = parseSavedList<Record<string, unknown>>(raw);
  if ('error' in parsed) {
    console.error(LOAD_LOG, parsed.error);
    return [];
  }
  const pages = parsed.list.filter(isCareerPage);
  if (pages.length < parsed.list.length) console.error(LOAD_LOG, 'entries that are not career pages were left out');
  return pages.map((p) => ({
    id: p.id as string,
    url: p.url as string,
    label: p.label as string,
    lastCrawledAt: typeof p.lastCrawledAt === 'number' ? p.lastCrawledAt : null,
  }));
}

function storedPages(): CareerPage[] {
  try {
    return readCareerPages(pageStorage()?.getItem(CAREER_PAGES_KEY) ?? null);
  } catch (e) {
    console.error(LOAD_LOG, e);
    return [];
  }
}

export const careerPages = writable<CareerPage[]>(storedPages());
// Written on every change after the first reading, so an unreadable stored value
// is not overwritten until the user changes the list.
let firstValue = true;
careerPages.subscribe((pages) => {
  if (firstValue) {
    firstValue = false;
    return;
  }
  try {
    pageStorage()?.setItem(CAREER_PAGES_KEY, JSON.stringify(pages));
  } catch (e) {
    console.error(SAVE_LOG, e);
  }
});

/** An id of up to 8 lower-case letters and digits. */
export function newPageId(): string {
  return Math.random().toString(36).slice(2, 10) || '0';
}

function segmentAfter(address: string, marker: string): string | null {
  const at = address.indexOf(marker);
  if (at < 0) return null;
  return address.slice(at + marker.length).split(/[/?]/)[0];
}

/** The company name shown for a page: the typed label, else one read from the address. */
export function pageLabel(address: string, typed = ''): string {
  const label = typed.trim();
  if (label) return label;
  let host: string;
  try {
    host = new URL(address).hostname;
  } catch {
    return 'Unknown';
  }
  let name: string;
  const board = segmentAfter(address, 'greenhouse.io/') ?? segmentAfter(address, 'lever.co/');
  if (board !== null) {
    name = board || host;
  } else {
    const parts = host.split('.');
    name = parts.length > 2 ? parts[parts.length - 2] : parts[0];
  }
  return name.charAt(0).toUpperCase() + name.slice(1);
}
