// The page's side of the shell bridge: commands, per-call token channels and
// events. The core answers a command through the message reply, pushes channel
// fragments and events through the single global `window.__corvane`.

import type { CommandArgs, CommandName, CommandResult } from './commands';

type Handler = (payload: unknown) => void;

interface WebKitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface CorvaneGlobal {
  invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  channel<T = string>(onFragment: (fragment: T) => void): Channel<T>;
  listen(event: string, handler: Handler): Promise<() => void>;
  /** Called by the core: one fragment for channel `id`. */
  _deliver(id: number, fragment: unknown): void;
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

/** Calls a command by any name, as the page's global offers it to tests and tools. */
async function invokeAny<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    // JSON round trip turns Channel objects into their markers.
    return (await handler().postMessage({ cmd: name, args: JSON.parse(JSON.stringify(args)) })) as T;
  } catch (e) {
    throw asError(e);
  }
}

type ArgsParam<K extends CommandName> = keyof CommandArgs<K> extends never ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

/** Calls one of the core's commands; rejects with the core's plain error text. */
export function invoke<K extends CommandName>(name: K, ...[args]: ArgsParam<K>): Promise<CommandResult<K>> {
  return invokeAny<CommandResult<K>>(name, (args ?? {}) as Record<string, unknown>);
}

/** Calls a shell operation (dialogs, files, window, opener). */
export async function shell<T = unknown>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await handler().postMessage({ shell: op, args })) as T;
  } catch (e) {
    throw asError(e);
  }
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
    channel: (onFragment) => new Channel(onFragment),
    listen,
    _deliver(id, fragment) {
      channels.get(id)?.(fragment);
    },
    _close(id) {
      channels.delete(id);
    },
    _emit: emitLocal,
  };
}
