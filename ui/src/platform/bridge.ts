// The page's side of the bridge to the core: commands, page operations, per-call
// token channels and events. The core answers a call through the message reply
// (the result's JSON text, parsed here so records keep the order of their keys),
// and pushes channel fragments and events through the single global
// `window.__corvane`.

import type { CommandArgs, CommandName, CommandResult } from './commands';
import type { OperationArgs, OperationName, OperationResult } from './operations';

type Handler = (payload: unknown) => void;

interface WebKitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface CorvaneGlobal {
  invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  operate<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  channel<T = string>(onFragment: (fragment: T) => void): Channel<T>;
  listen(event: string, handler: Handler): Promise<() => void>;
  /** Called by the core: the fragments for channel `id` that arrived since its last call, in order. */
  _deliver(id: number, fragments: unknown[]): void;
  /** Called by the core: the channel's call has ended. */
  _close(id: number): void;
  /** Called by the core: an event for every window. */
  _emit(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __corvane: CorvaneGlobal;
    webkit?: { messageHandlers?: Record<string, WebKitHandler> };
  }
}

const channels = new Map<number, (fragment: unknown) => void>();
const listeners = new Map<string, Set<Handler>>();
let nextChannelId = 1;

export class Channel<T = string> {
  readonly id: number;
  onmessage: (fragment: T) => void;

  constructor(onmessage: (fragment: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    channels.set(this.id, (f) => this.onmessage(f as T));
  }

  /** How the channel travels as a command argument. */
  toJSON(): { __corvane_channel__: number } {
    return { __corvane_channel__: this.id };
  }
}

function handler(): WebKitHandler {
  const h = window.webkit?.messageHandlers?.corvane;
  if (!h) throw new Error('The Corvane core is not reachable from this page');
  return h;
}

function asError(e: unknown): Error {
  if (e instanceof Error) return e;
  return new Error(typeof e === 'string' ? e : String(e));
}

/** Sends one message to the core; resolves to its parsed result, rejects with its error text. */
async function send<T>(message: { cmd: string; args: unknown } | { op: string; args: unknown }): Promise<T> {
  let reply: unknown;
  try {
    reply = await handler().postMessage(message);
  } catch (e) {
    throw asError(e);
  }
  return (typeof reply === 'string' ? JSON.parse(reply) : reply) as T;
}

/** Calls a command by any name, as the page's global offers it to tests and tools. */
function invokeAny<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  // JSON round trip turns Channel objects into their markers.
  return send<T>({ cmd: name, args: JSON.parse(JSON.stringify(args)) });
}

/** Calls a page operation by any name, as the page's global offers it to tests and tools. */
function operateAny<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return send<T>({ op: name, args });
}

type ArgsParam<A> = keyof A extends never ? [args?: A] : [args: A];

/** Calls one of the core's commands; rejects with the core's plain error text. */
export function invoke<K extends CommandName>(name: K, ...[args]: ArgsParam<CommandArgs<K>>): Promise<CommandResult<K>> {
  return invokeAny<CommandResult<K>>(name, (args ?? {}) as Record<string, unknown>);
}

/** Calls one of the host's page operations (dialogs, files, window, dictation); rejects with its error text. */
export function operate<K extends OperationName>(name: K, ...[args]: ArgsParam<OperationArgs<K>>): Promise<OperationResult<K>> {
  return operateAny<OperationResult<K>>(name, (args ?? {}) as Record<string, unknown>);
}

/** Subscribes to an event from the core; resolves to the function that unsubscribes. */
export async function listen<T = unknown>(event: string, fn: (payload: T) => void): Promise<() => void> {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const h = fn as Handler;
  set.add(h);
  return () => {
    set!.delete(h);
  };
}

/** Dispatches an event to this window's listeners (also used for window-local events). */
export function emitLocal(event: string, payload: unknown = null): void {
  for (const h of listeners.get(event) ?? []) {
    try {
      h(payload);
    } catch (e) {
      console.error('[Corvane]', e);
    }
  }
}

export function installGlobal(): void {
  if (window.__corvane) return;
  window.__corvane = {
    invoke: invokeAny,
    operate: operateAny,
    channel: (onFragment) => new Channel(onFragment),
    listen,
    _deliver(id, fragments) {
      // A channel closed by its page (a stopped call) takes no more.
      for (const fragment of fragments) channels.get(id)?.(fragment);
    },
    _close(id) {
      channels.delete(id);
    },
    _emit: emitLocal,
  };
}
