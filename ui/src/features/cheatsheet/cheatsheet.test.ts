import { describe, expect, it } from 'vitest';
import { CHEAT_SHEET, isBlankSearch, noResultsText, searchCheatSheet } from './cheatsheet';

const heapHits = [
  ['Heap Insert', 'Big-O Complexity'],
  ['Heap Extract Min/Max', 'Big-O Complexity'],
  ["Dijkstra's", 'Big-O Complexity'],
  ['Heap / Priority Queue', 'Data Structures'],
];

describe('cheat sheet search', () => {
  it.each(['heap', 'HEAP', 'hEaP'])('finds the four heap items in order with their categories for %j', (query) => {
    expect(searchCheatSheet(query).map((h) => [h.label, h.category])).toEqual(heapHits);
  });

  it('matches details as well as labels', () => {
    expect(searchCheatSheet('min-heap').map((h) => h.label)).toEqual(["Dijkstra's"]);
  });

  it('lowers the search text but does not trim it', () => {
    // "heap " only matches where a space follows the word.
    expect(searchCheatSheet('heap ').map((h) => h.label)).toEqual(['Heap Insert', 'Heap Extract Min/Max', 'Heap / Priority Queue']);
  });

  it('treats only spaces as no search, so the selected category shows', () => {
    expect(isBlankSearch('   ')).toBe(true);
    expect(isBlankSearch('')).toBe(true);
    expect(isBlankSearch(' a ')).toBe(false);
  });

  it('reports a search without hits with the text searched for', () => {
    expect(searchCheatSheet('kubernetes operator')).toEqual([]);
    expect(noResultsText('kubernetes operator')).toBe('No results for "kubernetes operator"');
  });

  it('holds the four categories in order', () => {
    expect(CHEAT_SHEET.map((c) => [c.title, c.items.length])).toEqual([
      ['Big-O Complexity', 18],
      ['Common Patterns', 12],
      ['Data Structures', 10],
      ['System Design', 12],
    ]);
  });
});
