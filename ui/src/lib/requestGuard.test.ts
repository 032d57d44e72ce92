import { describe, expect, it } from 'vitest';
import { createRequestGuard } from './requestGuard';

describe('request guard', () => {
  it('keeps only the newest generation live', () => {
    const guard = createRequestGuard();
    const first = guard.next();
    expect(first()).toBe(true);
    const second = guard.next();
    expect([first(), second()]).toEqual([false, true]);
  });

  it('drops a fragment that arrives after "New"', () => {
    const guard = createRequestGuard();
    const live = guard.next();
    const shown: string[] = [];
    const onToken = (f: string) => {
      if (live()) shown.push(f);
    };
    onToken('first ');
    guard.drop();
    onToken('after New');
    expect(shown).toEqual(['first ']);
  });

  it('guards are independent of each other', () => {
    const a = createRequestGuard();
    const b = createRequestGuard();
    const liveA = a.next();
    b.next();
    b.drop();
    expect(liveA()).toBe(true);
  });
});
