import type { PanelEntry } from '../../shell/panels';

export const panel: PanelEntry = {
  key: 'cheatsheet',
  label: 'Cheat Sheet',
  icon: 'book',
  load: () => import('./CheatSheetPanel.svelte'),
};
