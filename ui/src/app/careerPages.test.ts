import { afterEach, describe, expect, it, vi } from 'vitest';
import { pageLabel, readCareerPages } from './careerPages';

afterEach(() => vi.restoreAllMocks());

describe('page label', () => {
  it.each([
    ['https://boards.greenhouse.io/acme', '', 'Acme'],
    ['https://boards.greenhouse.io/acme?gh_src=x', '', 'Acme'],
    ['https://boards.greenhouse.io/', '', 'Boards.greenhouse.io'],
    ['https://jobs.lever.co/globex/', '', 'Globex'],
    ['https://wd5.myworkdayjobs.com/en-US/careers', '', 'Myworkdayjobs'],
    ['https://initech.com/careers', '', 'Initech'],
    ['not a url', '', 'Unknown'],
    ['https://boards.greenhouse.io/acme', '  Acme Corp ', 'Acme Corp'],
    ['not a url', 'Typed', 'Typed'],
  ])('%s with label "%s" → %s', (address, typed, expected) => {
    expect(pageLabel(address, typed)).toBe(expected);
  });
});

describe('stored career pages', () => {
  it.each([
    ['missing', null, []],
    ['not JSON', '[{', []],
    ['an object', '{"id":"a"}', []],
  ])('%s reads as an empty list', (_, raw, expected) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(readCareerPages(raw)).toEqual(expected);
  });

  it('keeps the pages that are well formed', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const raw = JSON.stringify([
      { id: 'a', url: 'https://x.example', label: 'X', lastCrawledAt: 5 },
      { id: 'b', url: 'https://y.example', label: 'Y' },
      { id: 'c', url: 42, label: 'Z', lastCrawledAt: null },
    ]);
    expect(readCareerPages(raw)).toEqual([
      { id: 'a', url: 'https://x.example', label: 'X', lastCrawledAt: 5 },
      { id: 'b', url: 'https://y.example', label: 'Y', lastCrawledAt: null },
    ]);
    expect(log).toHaveBeenCalledOnce();
  });
});
