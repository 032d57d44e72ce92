// Crawling the career pages and searching LinkedIn, and the jobs found.
// Process-wide, so a run goes on while its panel is closed.

import { get, writable } from 'svelte/store';
import { errorDetail } from '../../lib/stream';
import { isWebUrl } from '../../lib/links';
import { invoke } from '../../platform/bridge';
import type { ParsedJobListing } from '../../platform/records';
import { careerPages, newPageId, pageLabel, type CareerPage } from '../../app/careerPages';

export type { CareerPage, ParsedJobListing };
export { careerPages };

export interface DiscoveredJob {
  title: string;
  company: string;
  location: string;
  url: string;
  department: string | null;
}

export const discoveredJobs = writable<DiscoveredJob[]>([]);
export const isCrawling = writable(false);
export const crawlProgress = writable('');
export const crawlError = writable<string | null>(null);

export function crawlCareerPage(url: string, company: string): Promise<ParsedJobListing[]> {
  return invoke('crawl_career_page', { url, company });
}

export function searchLinkedin(keywords: string, location: string): Promise<ParsedJobListing[]> {
  return invoke('search_linkedin', { keywords, location });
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
