import type { PanelEntry } from '../../app/panel';

export const panel: PanelEntry = {
  label: 'Debrief',
  icon: 'clipboard',
  place: 80,
  load: () => import('./DebriefPanel.svelte'),
};
