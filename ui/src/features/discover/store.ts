// Career pages to crawl and the jobs found, shared by the discover panel and the
// account sync. Process-wide, so a run goes on while its panel is closed.

import { writable } from 'svelte/store';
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

export const careerPages = writable<CareerPage[]>([]);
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
