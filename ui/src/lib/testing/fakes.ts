// Test stand-ins shared by the page's unit tests: a local storage kept in memory,
// a streaming call the test drives fragment by fragment, and a core that answers
// the chat's commands.

import type { MockedFunction } from 'vitest';
import type { Channel, invoke } from '../../platform/bridge';
import type { TokenHandler } from '../stream';

export { memoryStorage } from '../memoryStorage';

/** Waits past the next animation frame, where streamed text is shown. */
export function nextFrame(): Promise<void> {
  return new Promise((r) => setTimeout(r, 20));
}

export interface HeldCall {
  /** Pass as the streaming call; records the fragment handler. */
  start: (onToken: TokenHandler) => Promise<string>;
  send: (fragment: string) => void;
  finish: () => Promise<void>;
  fail: (error: unknown) => Promise<void>;
}

/** A streaming call that sends and ends only when the test says so. */
export function heldCall(): HeldCall {
  let onToken: TokenHandler = () => {};
  let text = '';
  let resolve: (v: string) => void = () => {};
  let reject: (e: unknown) => void = () => {};
  const promise = new Promise<string>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  const settle = () => new Promise<void>((r) => setTimeout(r, 0));
  return {
    start: (handler) => {
      onToken = handler;
      return promise;
    },
    send: (fragment) => {
      text += fragment;
      onToken(fragment);
    },
    finish: () => {
      resolve(text);
      return settle();
    },
    fail: (error) => {
      reject(error);
      return settle();
    },
  };
}

/** A tiny PNG in Base64, as "capture_screen" returns one. */
export const TEST_IMAGE = 'iVBORw0KGgoAAAANSUhEUg==';

export interface CoreAnswer {
  /** What every streaming command sends, in order. */
  fragments?: string[];
  /** Rejects the streaming command with this after its fragments. */
  failure?: unknown;
  /** What "capture_screen" returns; anything but a string is thrown. */
  capture?: unknown;
}

/** Makes a mocked `invoke` answer "capture_screen" with an image and every other command with fragments. */
export function answerLikeTheCore(
  core: MockedFunction<typeof invoke>,
  { fragments = ['Use ', 'STAR.'], failure, capture = TEST_IMAGE }: CoreAnswer = {},
): void {
  core.mockImplementation(async (name, args) => {
    // The settings as stored: none, so the window's own copy decides.
    if (name === 'load_settings') return null;
    if (name === 'capture_screen') {
      if (typeof capture !== 'string') throw capture;
      return capture;
    }
    const channel = (args as { onToken: Channel<string> }).onToken;
    for (const f of fragments) channel.onmessage(f);
    if (failure !== undefined) throw failure;
    return fragments.join('');
  });
}
