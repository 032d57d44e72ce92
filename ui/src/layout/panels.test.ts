import { describe, expect, it } from 'vitest';
import type { Component } from 'svelte';
import type { FeatureEntries, PanelEntry } from '../app/panel';
import { PANELS, arrangePanels, featureKey, loadPanel } from './panels';

const view = (name: string) => ({ default: name as unknown as Component });
const panel = (label: string, place: PanelEntry['place']): PanelEntry => ({
  label,
  icon: 'book',
  place,
  load: async () => view(label) as never,
});

describe('the sidebar', () => {
  it('lists the panels in the order they declare, keyed by their folders, with the settings at the foot', () => {
    expect(PANELS.tools.map((p) => [p.key, p.label])).toEqual([
      ['jobs', 'Job Analyzer'],
      ['letters', 'Cover Letter'],
      ['outreach', 'Networking'],
      ['discover', 'Discover Jobs'],
      ['research', 'Researcher'],
      ['cheatsheet', 'Cheat Sheet'],
      ['history', 'History'],
      ['debrief', 'Debrief'],
    ]);
    expect(PANELS.foot.map((p) => p.key)).toEqual(['settings']);
    expect(PANELS.mockInterview).not.toBeNull();
    expect(PANELS.sectionsOf('settings').map((s) => [s.slot, s.title ?? null])).toEqual([
      ['account', null],
      ['documents', 'Resume'],
      ['documents', null],
    ]);
  });

  it('arranges any set of declarations: ties by key, foot apart, sections by order', () => {
    const modules: Record<string, FeatureEntries> = {
      '../features/zeta/panel.ts': { panel: panel('Zeta', 5) },
      '../features/alpha/panel.ts': { panel: panel('Alpha', 5) },
      '../features/first/panel.ts': { panel: panel('First', 1) },
      '../features/prefs/panel.ts': { panel: panel('Prefs', 'foot') },
      '../features/lender/panel.ts': {
        sections: [
          { panel: 'prefs', slot: 'top', order: 2, load: async () => view('Second') },
          { panel: 'prefs', slot: 'top', order: 1, title: 'One', load: async () => view('First') },
          { panel: 'prefs', slot: 'end', order: 0, load: async () => view('End') },
        ],
      },
    };
    const registry = arrangePanels(modules);
    expect(registry.tools.map((p) => p.key)).toEqual(['first', 'alpha', 'zeta']);
    expect(registry.foot.map((p) => p.key)).toEqual(['prefs']);
    expect(registry.mockInterview).toBeNull();
    expect(registry.sectionsOf('alpha')).toEqual([]);
    return expect(loadPanel(registry.byKey.get('prefs')!, registry)).resolves.toEqual({
      View: 'Prefs',
      sections: {
        top: [
          { title: 'One', View: 'First' },
          { title: undefined, View: 'Second' },
        ],
        end: [{ title: undefined, View: 'End' }],
      },
    });
  });

  it.each([
    ['../features/jobs/panel.ts', 'jobs'],
    ['/src/features/mock/panel.ts', 'mock'],
  ])('%s is the panel of %s', (path, key) => {
    expect(featureKey(path)).toBe(key);
  });

  it('refuses a path that is no feature panel', () => {
    expect(() => featureKey('../features/panel.ts')).toThrow("Not a feature's panel.ts");
  });
});
