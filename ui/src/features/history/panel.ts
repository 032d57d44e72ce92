import type { PanelEntry } from '../../shell/panels';

export const panel: PanelEntry = {
  key: 'history',
  label: 'History',
  icon: 'clock',
  load: () => import('./HistoryPanel.svelte'),
};
