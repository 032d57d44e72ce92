// Links inside rendered model output or scraped text open in the system browser,
// and only when the user clicks them: the click is a navigation that the host
// refuses and hands to the browser. The page itself never navigates away.

/** True for an absolute http or https address, the only kind that leaves the app. */
export function isWebUrl(url: unknown): url is string {
  if (typeof url !== 'string') return false;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:';
  } catch {
    return false;
  }
}

/**
 * A Svelte action for a container of rendered HTML: a click on an http(s) link
 * inside it goes on to the host (and so to the system browser); a click on any
 * other link does nothing.
 */
export function externalLinks(node: HTMLElement): { destroy(): void } {
  const onClick = (event: MouseEvent) => {
    const anchor = (event.target as Element | null)?.closest?.('a');
    if (!anchor || !node.contains(anchor)) return;
    if (!isWebUrl(anchor.getAttribute('href'))) event.preventDefault();
  };
  node.addEventListener('click', onClick);
  return { destroy: () => node.removeEventListener('click', onClick) };
}
