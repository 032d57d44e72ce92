import { shell } from './bridge';

/** Opens an http(s) link in the system browser. */
export function openUrl(url: string): Promise<void> {
  return shell<void>('open_url', { url });
}
