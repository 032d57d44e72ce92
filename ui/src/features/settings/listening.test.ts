import { describe, expect, it } from 'vitest';
import { clampPause, pickerOptions } from './listening';

describe('listening settings', () => {
  it.each([
    [700, 700],
    [100, 300],
    [5000, 3000],
    [1234.6, 1235],
    [Number.NaN, 700],
  ])('a pause of %s ms is kept as %s', (typed, kept) => {
    expect(clampPause(typed)).toBe(kept);
  });

  it('offers the default first and keeps a saved source that is gone', () => {
    const monitors = [{ name: 'speakers.monitor', description: 'Monitor of Speakers' }];
    expect(pickerOptions(monitors, '', 'Default output').map((o) => o.name)).toEqual(['', 'speakers.monitor']);
    expect(pickerOptions(monitors, 'headset.monitor', 'Default output')).toEqual([
      { name: '', description: 'Default output' },
      { name: 'speakers.monitor', description: 'Monitor of Speakers' },
      { name: 'headset.monitor', description: 'headset.monitor (not available)' },
    ]);
  });
});
