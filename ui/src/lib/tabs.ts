// Tab lists behave as tabs do elsewhere on the desktop: one Tab stop (the
// selected tab), and the arrow keys, Home and End move to another tab and
// select it. Put on an element with role "tablist" whose tabs carry
// `aria-selected`.

const MOVES: Record<string, (at: number, count: number) => number> = {
  ArrowRight: (at, count) => (at + 1) % count,
  ArrowDown: (at, count) => (at + 1) % count,
  ArrowLeft: (at, count) => (at - 1 + count) % count,
  ArrowUp: (at, count) => (at - 1 + count) % count,
  Home: () => 0,
  End: (_, count) => count - 1,
};

export function tabKeys(list: HTMLElement): { destroy(): void } {
  const tabs = () => [...list.querySelectorAll<HTMLElement>('[role="tab"]')];
  // Only the selected tab is in the Tab order; with none selected, the first is.
  const rove = () => {
    const all = tabs();
    const selected = all.find((t) => t.getAttribute('aria-selected') === 'true') ?? all[0];
    for (const tab of all) tab.tabIndex = tab === selected ? 0 : -1;
  };
  const onKeydown = (event: KeyboardEvent) => {
    const all = tabs();
    const at = all.indexOf(event.target as HTMLElement);
    const move = MOVES[event.key];
    if (at < 0 || !move || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    const next = all[move(at, all.length)];
    next.focus();
    next.click();
  };
  rove();
  const observer = new MutationObserver(rove);
  observer.observe(list, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-selected'] });
  list.addEventListener('keydown', onKeydown);
  return {
    destroy() {
      observer.disconnect();
      list.removeEventListener('keydown', onKeydown);
    },
  };
}
