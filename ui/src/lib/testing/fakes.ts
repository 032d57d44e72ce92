// Test stand-ins shared by the page's unit tests: a local storage kept in memory
// and a streaming call the test drives fragment by fragment.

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
