import type { PanelEntry } from '../../app/panel';

export const panel: PanelEntry = {
  label: 'Cheat Sheet',
  icon: 'book',
  place: 60,
  load: () => import('./CheatSheetPanel.svelte'),
};
