import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { mockActive } from '../features/mock/store';
import { activePanel, chatBesidePanel, clampPanelWidth, openPanel, showChat, showMockInterview, togglePanel } from './navigation';

describe('side panel width', () => {
  // The chat's width is what the sidebar, the panel and its 4 px handle leave; null when it waits for the panel to close.
  it.each([
    ['far to the left', 40, 1200, 250, 746],
    ['within the limits', 520, 1200, 520, 476],
    ['far to the right', 1100, 1200, 800, 196],
    ['at the default width in the default window', 400, 900, 400, 296],
    ['to the right in the default window', 600, 900, 500, 196],
    ['in a window just wide enough for both minimums', 400, 650, 250, 196],
    ['in a window a pixel too narrow for both', 400, 649, 250, null],
    ['in the smallest window', 500, 600, 250, null],
  ])('a drag %s', (_label, width, windowWidth, panel, chat) => {
    expect(clampPanelWidth(width, windowWidth)).toBe(panel);
    expect(chatBesidePanel(windowWidth) ? windowWidth - 200 - panel - 4 : null).toBe(chat);
  });
});

describe('navigation', () => {
  beforeEach(() => {
    activePanel.set(null);
    mockActive.set(false);
  });

  it('a panel entry ends the mock interview and opens its panel', () => {
    showMockInterview();
    expect([get(mockActive), get(activePanel)]).toEqual([true, null]);
    openPanel('research');
    expect([get(mockActive), get(activePanel)]).toEqual([false, 'research']);
    openPanel('research');
    expect(get(activePanel)).toBeNull();
  });

  it('the mock interview and the chat close any open panel', () => {
    openPanel('settings');
    showMockInterview();
    expect([get(mockActive), get(activePanel)]).toEqual([true, null]);
    openPanel('history');
    showChat();
    expect([get(mockActive), get(activePanel)]).toEqual([false, null]);
  });
});

describe('panels', () => {
  beforeEach(() => activePanel.set(null));

  it('opens, closes and replaces the side panel', () => {
    togglePanel('research');
    expect(get(activePanel)).toBe('research');
    togglePanel('settings');
    expect(get(activePanel)).toBe('settings');
    togglePanel('settings');
    expect(get(activePanel)).toBeNull();
  });
});
