import type { PanelEntry } from '../../app/panel';

export const panel: PanelEntry = {
  label: 'History',
  icon: 'clock',
  place: 70,
  load: () => import('./HistoryPanel.svelte'),
};
