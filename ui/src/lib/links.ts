// Links inside rendered model output or scraped text open in the system browser,
// and only when the user clicks them; the page itself never navigates away.

import { openUrl } from '../platform/opener';

/** True for an absolute http or https address, the only kind we hand to the browser. */
export function isWebUrl(url: unknown): url is string {
  if (typeof url !== 'string') return false;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:';
  } catch {
    return false;
  }
}

/** Opens an http(s) address in the system browser; anything else is ignored. */
export function openExternal(url: unknown): void {
  if (!isWebUrl(url)) return;
  openUrl(url).catch((e) => console.error('[Corvane] Could not open link:', e));
}

/**
 * A Svelte action for a container of rendered HTML: a click on a link inside it
 * is taken over; http(s) links go to the system browser, others do nothing.
 */
export function externalLinks(node: HTMLElement): { destroy(): void } {
  const onClick = (event: MouseEvent) => {
    const anchor = (event.target as Element | null)?.closest?.('a');
    if (!anchor || !node.contains(anchor)) return;
    event.preventDefault();
    openExternal(anchor.getAttribute('href'));
  };
  node.addEventListener('click', onClick);
  return { destroy: () => node.removeEventListener('click', onClick) };
}
