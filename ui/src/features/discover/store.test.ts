import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../platform/bridge', () => ({ invoke: vi.fn(), operate: vi.fn() }));

import { invoke } from '../../platform/bridge';
import {
  addCareerPage,
  canApply,
  careerPages,
  crawlAllPages,
  crawlError,
  crawlProgress,
  discoveredJobs,
  isCrawling,
  searchLinkedinJobs,
  type ParsedJobListing,
} from './store';
import { newPageId } from '../../app/careerPages';

const invoked = vi.mocked(invoke as (name: string, args: Record<string, unknown>) => Promise<unknown>);

const listing = (title: string, url = `https://jobs.example/${title}`): ParsedJobListing => ({
  title,
  company: 'Acme',
  location: 'Remote',
  url,
  department: null,
  source: 'crawled',
});

beforeEach(() => {
  careerPages.set([]);
  discoveredJobs.set([]);
  crawlProgress.set('');
  crawlError.set(null);
});

afterEach(() => {
  vi.resetAllMocks();
  vi.restoreAllMocks();
});

describe('career pages', () => {
  it('adding trims the address, keeps duplicates, and ignores a blank one', () => {
    expect(addCareerPage('  https://jobs.lever.co/globex ')).toBe(true);
    expect(addCareerPage('https://jobs.lever.co/globex')).toBe(true);
    expect(addCareerPage('   ')).toBe(false);
    const pages = get(careerPages);
    expect(pages.map((p) => [p.url, p.label, p.lastCrawledAt])).toEqual([
      ['https://jobs.lever.co/globex', 'Globex', null],
      ['https://jobs.lever.co/globex', 'Globex', null],
    ]);
    expect(pages[0].id).not.toBe(pages[1].id);
    expect(newPageId()).toMatch(/^[a-z0-9]{1,8}$/);
  });
});

describe('LinkedIn search', () => {
  it('shows the found count, or the error with no result line', async () => {
    invoked.mockResolvedValueOnce([listing('SRE'), listing('Backend')]);
    const run = searchLinkedinJobs('  platform engineer ', ' ');
    expect(get(crawlProgress)).toBe('Searching LinkedIn for "platform engineer"...');
    expect(get(isCrawling)).toBe(true);
    await run;
    expect(invoked).toHaveBeenCalledWith('search_linkedin', { keywords: 'platform engineer', location: '' });
    expect(get(discoveredJobs).map((j) => j.title)).toEqual(['SRE', 'Backend']);
    expect(get(crawlProgress)).toBe('Found 2 jobs');

    invoked.mockRejectedValueOnce(new Error('LinkedIn API error (503 Service Unavailable)'));
    await searchLinkedinJobs('sre', '');
    expect(get(crawlError)).toBe('LinkedIn search failed: LinkedIn API error (503 Service Unavailable)');
    expect(get(crawlProgress)).toBe('');
    expect(get(discoveredJobs)).toEqual([]);
    expect(get(isCrawling)).toBe(false);
  });
});

describe('crawling', () => {
  it('a failing page does not stop the run; only pages that answered are stamped', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    addCareerPage('https://boards.greenhouse.io/acme');
    addCareerPage('https://bad.example/careers', 'Bad');
    addCareerPage('https://jobs.lever.co/globex');
    const progress: string[] = [];
    const stop = crawlProgress.subscribe((p) => progress.push(p));
    invoked
      .mockResolvedValueOnce([listing('SRE')])
      .mockRejectedValueOnce(new Error('Cloudflare API error (500 Internal Server Error): oops'))
      .mockResolvedValueOnce([listing('Ops'), listing('Growth', 'javascript:alert(1)')]);
    await crawlAllPages();
    stop();
    expect(invoked.mock.calls.map((c) => c[1])).toEqual([
      { url: 'https://boards.greenhouse.io/acme', company: 'Acme' },
      { url: 'https://bad.example/careers', company: 'Bad' },
      { url: 'https://jobs.lever.co/globex', company: 'Globex' },
    ]);
    expect(progress).toEqual(['', 'Crawling Acme... (1/3)', 'Crawling Bad... (2/3)', 'Crawling Globex... (3/3)', 'Found 3 jobs']);
    expect(get(discoveredJobs).map((j) => j.title)).toEqual(['SRE', 'Ops', 'Growth']);
    expect(get(crawlError)).toBe('Failed to crawl Bad: Cloudflare API error (500 Internal Server Error): oops');
    expect(log).toHaveBeenCalledWith('Failed to crawl https://bad.example/careers:', expect.any(Error));
    expect(get(careerPages).map((p) => p.lastCrawledAt !== null)).toEqual([true, false, true]);
    expect(get(isCrawling)).toBe(false);
    expect(get(discoveredJobs).map(canApply)).toEqual([true, true, false]);
  });

  it('"Apply" is offered only for absolute http(s) addresses', () => {
    const job = (url: string) => ({ title: 't', company: 'c', location: '', url, department: null });
    expect(
      ['https://a.example/j', 'http://a.example/j', '', '/jobs/1', 'javascript:alert(1)', 'file:///etc/passwd'].map((u) =>
        canApply(job(u)),
      ),
    ).toEqual([true, true, false, false, false, false]);
  });
});
