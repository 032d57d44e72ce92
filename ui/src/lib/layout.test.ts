import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { clampPanelWidth, openPanel, showChat, showMockInterview } from './layout';
import { activePanel, mockActive } from './stores';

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
