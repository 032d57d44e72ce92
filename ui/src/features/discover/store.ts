// Career pages to crawl and the jobs found, shared by the discover panel and the
// account sync. Process-wide, so a run goes on while its panel is closed.
//
// The career pages are also kept in local storage: a user without an account
// would otherwise lose the list at every restart. `careerPages` stays the one
// source; every change to it, from the panel or from the account, is written.

import { get, writable } from 'svelte/store';
import { errorDetail } from '../../lib/stream';
import { isWebUrl } from '../../lib/links';
import { parseSavedList } from '../../lib/savedList';
import { invoke } from '../../platform/bridge';
import type { ParsedJobListing } from '../../platform/records';

export type { ParsedJobListing };

export interface CareerPage {
  id: string;
  url: string;
  label: string;
  lastCrawledAt: number | null;
}

export interface DiscoveredJob {
  title: string;
  company: string;
  location: string;
  url: string;
  department: string | null;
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

function storage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

function storedPages(): CareerPage[] {
  try {
    return readCareerPages(storage()?.getItem(CAREER_PAGES_KEY) ?? null);
  } catch (e) {
    console.error(LOAD_LOG, e);
    return [];
  }
}

export const careerPages = writable<CareerPage[]>(storedPages());
export const discoveredJobs = writable<DiscoveredJob[]>([]);
export const isCrawling = writable(false);
export const crawlProgress = writable('');
export const crawlError = writable<string | null>(null);

// Written on every change after the first reading, so an unreadable stored value
// is not overwritten until the user changes the list.
let firstValue = true;
careerPages.subscribe((pages) => {
  if (firstValue) {
    firstValue = false;
    return;
  }
  try {
    storage()?.setItem(CAREER_PAGES_KEY, JSON.stringify(pages));
  } catch (e) {
    console.error(SAVE_LOG, e);
  }
});

export function crawlCareerPage(url: string, company: string): Promise<ParsedJobListing[]> {
  return invoke('crawl_career_page', { url, company });
}

export function searchLinkedin(keywords: string, location: string): Promise<ParsedJobListing[]> {
  return invoke('search_linkedin', { keywords, location });
}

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

/** Adds a page; false when the address is blank. */
export function addCareerPage(address: string, typedLabel = ''): boolean {
  const url = address.trim();
  if (!url) return false;
  const page: CareerPage = { id: newPageId(), url, label: pageLabel(url, typedLabel), lastCrawledAt: null };
  careerPages.update((pages) => [...pages, page]);
  return true;
}

export function removeCareerPage(id: string): void {
  careerPages.update((pages) => pages.filter((p) => p.id !== id));
}

function toJob(l: ParsedJobListing): DiscoveredJob {
  return {
    title: String(l.title ?? ''),
    company: String(l.company ?? ''),
    location: String(l.location ?? ''),
    url: String(l.url ?? ''),
    department: typeof l.department === 'string' && l.department ? l.department : null,
  };
}

export const foundText = (count: number) => `Found ${count} jobs`;

export async function searchLinkedinJobs(keywords: string, location: string): Promise<void> {
  const words = keywords.trim();
  if (!words || get(isCrawling)) return;
  isCrawling.set(true);
  crawlError.set(null);
  crawlProgress.set(`Searching LinkedIn for "${words}"...`);
  discoveredJobs.set([]);
  try {
    const listings = await searchLinkedin(words, location.trim());
    discoveredJobs.set(listings.map(toJob));
    crawlProgress.set(foundText(listings.length));
  } catch (e) {
    crawlError.set(`LinkedIn search failed: ${errorDetail(e, 'Unknown error')}`);
    // The searching line would otherwise stand under the error as if still running.
    crawlProgress.set('');
  } finally {
    isCrawling.set(false);
  }
}

export async function crawlAllPages(): Promise<void> {
  const pages = get(careerPages);
  if (pages.length === 0 || get(isCrawling)) return;
  isCrawling.set(true);
  crawlError.set(null);
  discoveredJobs.set([]);
  const found: DiscoveredJob[] = [];
  try {
    for (const [i, page] of pages.entries()) {
      crawlProgress.set(`Crawling ${page.label}... (${i + 1}/${pages.length})`);
      try {
        const listings = await crawlCareerPage(page.url, page.label);
        found.push(...listings.map(toJob));
        const now = Date.now();
        careerPages.update((list) => list.map((p) => (p.id === page.id ? { ...p, lastCrawledAt: now } : p)));
      } catch (e) {
        console.error(`Failed to crawl ${page.url}:`, e);
        crawlError.set(`Failed to crawl ${page.label}: ${errorDetail(e, 'Unknown error')}`);
      }
    }
  } finally {
    discoveredJobs.set(found);
    crawlProgress.set(foundText(found.length));
    isCrawling.set(false);
  }
}

/** Only absolute http(s) addresses are offered: the addresses come from third-party pages. */
export function canApply(job: DiscoveredJob): boolean {
  return isWebUrl(job.url);
}
