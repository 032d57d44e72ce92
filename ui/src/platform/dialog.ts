import { shell } from './bridge';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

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
  return shell<string | null>('open_dialog', { ...options });
}

/** A native save-file dialog; resolves to the chosen path or null when cancelled. */
export function save(options: SaveOptions = {}): Promise<string | null> {
  return shell<string | null>('save_dialog', { ...options });
}

/** A native yes/no question; resolves to true when confirmed. */
export function confirm(message: string, options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {}): Promise<boolean> {
  return shell<boolean>('confirm_dialog', { message, ...options });
}

/** A native message box. */
export function message(text: string, options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {}): Promise<void> {
  return shell<void>('message_dialog', { message: text, ...options });
}
