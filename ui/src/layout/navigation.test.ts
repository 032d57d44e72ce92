import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { mockActive } from '../features/mock/store';
import { activePanel, clampPanelWidth, openPanel, showChat, showMockInterview, togglePanel } from './navigation';

describe('side panel width', () => {
  it.each([
    ['far to the left', 40, 1200, 250],
    ['within the limits', 520, 1200, 520],
    ['far to the right', 1100, 1200, 800],
    ['in a window too narrow for both limits', 500, 600, 250],
  ])('a drag %s', (_label, width, windowWidth, expected) => {
    expect(clampPanelWidth(width, windowWidth)).toBe(expected);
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
