import { operate } from './bridge';
import type { DialogFilter } from './operations';

export type { DialogFilter };

export interface OpenOptions {
  title?: string;
  filters?: DialogFilter[];
}

export interface SaveOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** A native open-file dialog; resolves to the chosen path or null when cancelled. */
export function open(options: OpenOptions = {}): Promise<string | null> {
  return operate('open_dialog', { ...options });
}

/** A native save-file dialog; resolves to the chosen path or null when cancelled. */
export function save(options: SaveOptions = {}): Promise<string | null> {
  return operate('save_dialog', { ...options });
}

/** A native yes/no question; resolves to true when confirmed. */
export function confirm(message: string, options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {}): Promise<boolean> {
  return operate('confirm_dialog', { message, ...options });
}

/** A native message box. */
export async function message(text: string, options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {}): Promise<void> {
  await operate('message_dialog', { message: text, ...options });
}
