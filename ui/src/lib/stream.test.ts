import { get, writable } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { OVERDUE_MS } from './frame';
import { createRequestGuard } from './requestGuard';
import { streamAnswer } from './stream';

describe('streamAnswer', () => {
  type Call = (onToken: (f: string) => void) => Promise<unknown>;
  const fragments =
    (parts: string[], failure?: unknown): Call =>
    async (onToken) => {
      for (const p of parts) onToken(p);
      if (failure !== undefined) throw failure;
      return parts.join('');
    };

  async function run(call: Call, fallback = 'Failed to get response') {
    const busy = writable(false);
    const shown: string[] = [];
    const busySeen: boolean[] = [];
    const result = await streamAnswer(call, {
      busy,
      fallback,
      show: (t) => {
        shown.push(t);
        busySeen.push(get(busy));
      },
    });
    return { result, shown, busySeen, busyAfter: get(busy) };
  }

  it('shows the first fragment at once and the whole text when the call ends', async () => {
    const r = await run(fragments(['The ', 'STAR ', 'method']));
    expect(r.shown).toEqual(['The ', 'The STAR method']);
    expect(r.result).toBe('The STAR method');
    expect(r.busySeen.every(Boolean)).toBe(true);
    expect(r.busyAfter).toBe(false);
  });

  it('shows a burst of fragments at most once per frame, always the text so far', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    try {
      const shown: string[] = [];
      let frames = 0;
      const parts = Array.from({ length: 3000 }, (_, i) => `f${i} `);
      const call: Call = async (onToken) => {
        // Thirty frames' worth of fragments, a hundred in each.
        for (let i = 0; i < parts.length; i++) {
          onToken(parts[i]);
          if (i % 100 === 99) {
            await vi.advanceTimersByTimeAsync(16);
            frames++;
          }
        }
      };
      const result = await streamAnswer(call, { fallback: 'x', show: (t) => shown.push(t) });
      const whole = parts.join('');
      expect(result).toBe(whole);
      expect(shown.at(-1)).toBe(whole);
      expect(shown.length).toBeLessThanOrEqual(frames + 2);
      for (const t of shown) expect(whole.startsWith(t)).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps showing the text when a flood of fragments holds every frame and timer back', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    let now = 0;
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => now);
    try {
      const shown: string[] = [];
      const call: Call = async (onToken) => {
        // Two seconds of fragments 2 ms apart, with no timer given a chance to run.
        for (let i = 0; i < 1000; i++, now += 2) onToken('x');
      };
      await streamAnswer(call, { fallback: 'x', show: (t) => shown.push(t) });
      expect(shown.length).toBeGreaterThanOrEqual(2000 / OVERDUE_MS - 2);
      expect(shown.length).toBeLessThanOrEqual(2000 / OVERDUE_MS + 2);
      expect(shown.at(-1)).toBe('x'.repeat(1000));
    } finally {
      clock.mockRestore();
      vi.useRealTimers();
    }
  });

  it('never shows fragments over the failure that followed them', async () => {
    vi.useFakeTimers();
    try {
      const shown: string[] = [];
      const call: Call = async (onToken) => {
        onToken('first ');
        onToken('pending');
        throw new Error('Request failed: HTTP 500');
      };
      await streamAnswer(call, { fallback: 'x', show: (t) => shown.push(t) });
      await vi.advanceTimersByTimeAsync(100);
      expect(shown).toEqual(['first ', 'Error: Request failed: HTTP 500']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps every fragment that arrived when the user stops, shown as stopped, not as a failure', async () => {
    vi.useFakeTimers();
    try {
      const stop = new AbortController();
      const busy = writable(false);
      const shown: string[] = [];
      const stopped: string[] = [];
      const call: Call = async (onToken) => {
        onToken('first ');
        onToken('still waiting for its frame');
        stop.abort();
        throw new DOMException('The request was cancelled', 'AbortError');
      };
      const target = { busy, fallback: 'x', signal: stop.signal, show: (t: string) => shown.push(t), fail: () => shown.push('failed') };
      const result = await streamAnswer(call, { ...target, stopped: (t) => stopped.push(t) });
      await vi.advanceTimersByTimeAsync(100);
      expect(result).toBeNull();
      expect(shown).toEqual(['first ']);
      expect(stopped).toEqual(['first still waiting for its frame']);
      expect(get(busy)).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('leaves an answer without fragments empty', async () => {
    const r = await run(fragments([]));
    expect(r.shown).toEqual([]);
    expect(r.result).toBe('');
    expect(r.busyAfter).toBe(false);
  });

  it.each([
    ['an error message', new Error('Invalid API key'), 'Error: Invalid API key'],
    ['a plain rejection text', 'Request failed: 529', 'Error: Request failed: 529'],
    ['an error without a message', new Error(''), 'Error: Failed to translate'],
    ['an empty rejection', '', 'Error: Failed to translate'],
    ['an object with a message', { message: 'Rate limited' }, 'Error: Rate limited'],
    ['an object without one', { code: 7 }, 'Error: Failed to translate'],
  ])('replaces the fragments with the error text for %s', async (_label, failure, expected) => {
    const r = await run(fragments(['partial ', 'answer'], failure), 'Failed to translate');
    expect(r.shown.at(-1)).toBe(expected);
    expect(r.result).toBeNull();
    expect(r.busyAfter).toBe(false);
  });

  it('drops what a superseded call sends and leaves the busy flag to its successor', async () => {
    const guard = createRequestGuard();
    const busy = writable(false);
    const shown: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const first = streamAnswer(
      async (onToken) => {
        onToken('old ');
        await gate;
        onToken('late');
        throw new Error('late failure');
      },
      { busy, fallback: 'x', show: (t) => shown.push(t), live: guard.next() },
    );
    // "New" while the first call still runs, then a second request.
    guard.drop();
    const second = streamAnswer(
      async (onToken) => {
        onToken('new');
        await gate;
      },
      { busy, fallback: 'x', show: (t) => shown.push(t), live: guard.next() },
    );
    release();
    expect(await first).toBeNull();
    expect(await second).toBe('new');
    expect(shown).toEqual(['old ', 'new']);
    expect(get(busy)).toBe(false);
  });
});
