// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { tabKeys } from './tabs';

/** Three tabs that select themselves when clicked, as the panels' tabs do. */
function tabList(selected = 0) {
  const list = document.createElement('div');
  list.setAttribute('role', 'tablist');
  for (let i = 0; i < 3; i++) {
    const tab = document.createElement('button');
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', String(i === selected));
    tab.textContent = `Tab ${i}`;
    tab.addEventListener('click', () =>
      list.querySelectorAll('[role="tab"]').forEach((t) => t.setAttribute('aria-selected', String(t === tab))),
    );
    list.append(tab);
  }
  document.body.append(list);
  return { list, tabs: [...list.querySelectorAll<HTMLElement>('[role="tab"]')], action: tabKeys(list) };
}

const press = (el: Element, key: string) => el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
const flush = () => new Promise((r) => setTimeout(r, 0));
const selectedIndex = (tabs: HTMLElement[]) => tabs.findIndex((t) => t.getAttribute('aria-selected') === 'true');

afterEach(() => document.body.replaceChildren());

describe('tab lists', () => {
  it.each([
    ['ArrowRight', 1, 2],
    ['ArrowRight', 2, 0],
    ['ArrowLeft', 0, 2],
    ['ArrowDown', 0, 1],
    ['Home', 2, 0],
    ['End', 0, 2],
  ])('%s from tab %i focuses and selects tab %i', (key, from, to) => {
    const { tabs } = tabList(from);
    tabs[from].focus();
    press(tabs[from], key);
    expect(document.activeElement).toBe(tabs[to]);
    expect(selectedIndex(tabs)).toBe(to);
  });

  it('keeps only the selected tab in the Tab order, following the selection', async () => {
    const { tabs } = tabList(1);
    expect(tabs.map((t) => t.tabIndex)).toEqual([-1, 0, -1]);
    tabs[2].click();
    await flush();
    expect(tabs.map((t) => t.tabIndex)).toEqual([-1, -1, 0]);
  });

  it('leaves other keys, chords and keys outside the tabs alone, and stops on destroy', () => {
    const { list, tabs, action } = tabList(0);
    tabs[0].focus();
    const tab = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true });
    tabs[0].dispatchEvent(tab);
    expect(tab.defaultPrevented).toBe(false);
    tabs[0].dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', ctrlKey: true, bubbles: true }));
    press(list, 'ArrowRight');
    expect(selectedIndex(tabs)).toBe(0);
    action.destroy();
    press(tabs[0], 'ArrowRight');
    expect(selectedIndex(tabs)).toBe(0);
  });
});
