import { get, writable } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { asText, createDraft, transientFlag } from './draft';
import { heldCall, nextFrame } from './testing/fakes';

function draftWith(failureText?: (e: unknown) => string) {
  const busy = writable(false);
  return createDraft({ busy, fallback: 'Generation failed', failureText });
}

describe('draft', () => {
  it('streams into the text and frees the busy flag at the end', async () => {
    const draft = draftWith();
    draft.text.set('old letter');
    const call = heldCall();
    const done = draft.generate(call.start);
    expect([get(draft.text), get(draft.busy)]).toEqual(['', true]);
    call.send('Dear ');
    call.send('team,');
    await nextFrame();
    expect(get(draft.text)).toBe('Dear team,');
    await call.finish();
    expect(await done).toBe('Dear team,');
    expect(get(draft.busy)).toBe(false);
  });

  it.each([
    ['an error with a message', new Error('Request failed: 401'), 'Error: Request failed: 401'],
    ['the core’s plain text', 'No API key configured', 'Error: No API key configured'],
    ['nothing to say', '', 'Error: Generation failed'],
  ])('replaces what arrived with the failure for %s', async (_label, error, shown) => {
    const draft = draftWith();
    const call = heldCall();
    const done = draft.generate(call.start);
    call.send('partial');
    await call.fail(error);
    expect(await done).toBeNull();
    expect([get(draft.text), get(draft.busy)]).toEqual([shown, false]);
  });

  it('leaves the feature’s own failure text, given the raw failure', async () => {
    const seen: unknown[] = [];
    const draft = draftWith((e) => {
      seen.push(e);
      return 'Fixed failure text.';
    });
    const call = heldCall();
    const done = draft.generate(call.start);
    const failure = new Error('boom');
    await call.fail(failure);
    await done;
    expect(get(draft.text)).toBe('Fixed failure text.');
    expect(seen).toEqual([failure]);
  });

  it('a replaced or regenerated draft never receives an older call’s fragments', async () => {
    const draft = draftWith();
    const first = heldCall();
    const firstDone = draft.generate(first.start);
    first.send('Letter one');
    draft.replace('Saved letter');
    // The busy flag belongs to nothing once the generation is dropped.
    expect(get(draft.busy)).toBe(false);
    first.send(' and more');
    expect(get(draft.text)).toBe('Saved letter');

    const second = heldCall();
    const secondDone = draft.generate(second.start);
    await first.fail(new Error('late failure'));
    expect([get(draft.text), get(draft.busy)]).toEqual(['', true]);
    second.send('Letter two');
    expect([get(draft.text), get(draft.busy)]).toEqual(['Letter two', true]);
    await second.finish();
    expect([await firstDone, await secondDone]).toEqual([null, 'Letter two']);
    expect(get(draft.busy)).toBe(false);
  });

  it('keeps what arrived when stopped, frees the busy flag at once and cancels the call', async () => {
    const draft = draftWith();
    let signal: AbortSignal | undefined;
    let onToken: (f: string) => void = () => {};
    const done = draft.generate((handler, s) => {
      onToken = handler;
      signal = s;
      // An ask() that ends when its signal cancels, as the real one does.
      return new Promise((_resolve, reject) => s.addEventListener('abort', () => reject(new DOMException('stopped', 'AbortError'))));
    });
    onToken('Dear team, ');
    onToken('I am');
    draft.stop();
    expect(await done).toBeNull();
    expect(signal?.aborted).toBe(true);
    expect([get(draft.text), get(draft.busy)]).toEqual(['Dear team, I am', false]);
  });

  it('reads stored fields as text only', () => {
    expect([asText('a'), asText(3), asText(null), asText(undefined), asText({})]).toEqual(['a', '', '', '', '']);
  });

  it('a confirmation turns itself off after two seconds, counted from the last show', () => {
    vi.useFakeTimers();
    try {
      const states: boolean[] = [];
      const flag = transientFlag((on) => states.push(on));
      flag.show();
      vi.advanceTimersByTime(1500);
      flag.show();
      vi.advanceTimersByTime(1999);
      expect(states).toEqual([true, true]);
      vi.advanceTimersByTime(1);
      expect(states).toEqual([true, true, false]);
    } finally {
      vi.useRealTimers();
    }
  });
});
