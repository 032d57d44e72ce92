import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createSavedList } from './savedList';
import { memoryStorage } from './memoryStorage';

interface Entry {
  id: string;
  title: string;
}

const KEY = 'corvane_test_list';
const LOG = 'Failed to load saved entries:';

function listOver(storage: Storage, cap = 3) {
  return createSavedList<Entry>({ key: KEY, cap, logText: LOG, storage: () => storage });
}

afterEach(() => vi.restoreAllMocks());

describe('saved list', () => {
  it.each([
    ['text that is not JSON', '{not json'],
    ['an object', '{"id":"a"}'],
    ['a number', '42'],
    ['an array of non-objects', '[1,"two",null]'],
    ['an array holding a nested array', '[{"id":"a","title":"A"},[1]]'],
  ])('keeps the current list and logs for %s', (_label, raw) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const storage = memoryStorage();
    const list = listOver(storage);
    list.put({ id: 'kept', title: 'Kept' });
    storage.setItem(KEY, raw);
    expect(list.load()).toEqual([{ id: 'kept', title: 'Kept' }]);
    expect(get(list)).toEqual([{ id: 'kept', title: 'Kept' }]);
    expect(error).toHaveBeenCalledWith(LOG, expect.any(String));
  });

  it('reads a missing value as an empty list without a log line', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(listOver(memoryStorage()).load()).toEqual([]);
    expect(error).not.toHaveBeenCalled();
  });

  it('puts newest first, moves a saved entry to the front, caps and writes', () => {
    const storage = memoryStorage();
    const list = listOver(storage, 3);
    for (const id of ['a', 'b', 'c']) list.put({ id, title: id.toUpperCase() });
    list.put({ id: 'a', title: 'A again' });
    list.put({ id: 'd', title: 'D' });
    const expected = [
      { id: 'd', title: 'D' },
      { id: 'a', title: 'A again' },
      { id: 'c', title: 'C' },
    ];
    expect(get(list)).toEqual(expected);
    expect(JSON.parse(storage.getItem(KEY)!)).toEqual(expected);
    expect(listOver(storage).load()).toEqual(expected);
  });

  it('updates in place, removes and clears', () => {
    const storage = memoryStorage();
    const list = listOver(storage);
    list.put({ id: 'a', title: 'A' });
    list.put({ id: 'b', title: 'B' });
    expect(list.update({ id: 'a', title: 'A edited' })).toBe(true);
    expect(list.update({ id: 'zz', title: 'absent' })).toBe(false);
    expect(get(list).map((e) => e.title)).toEqual(['B', 'A edited']);
    list.remove('b');
    expect(JSON.parse(storage.getItem(KEY)!)).toEqual([{ id: 'a', title: 'A edited' }]);
    list.clear();
    expect(storage.getItem(KEY)).toBe('[]');
  });

  it('caps a longer stored list on load', () => {
    const stored = ['a', 'b', 'c', 'd', 'e'].map((id) => ({ id, title: id }));
    const list = listOver(memoryStorage({ [KEY]: JSON.stringify(stored) }), 3);
    expect(list.load().map((e) => e.id)).toEqual(['a', 'b', 'c']);
  });
});
