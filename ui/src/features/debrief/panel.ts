import type { PanelEntry } from '../../shell/panels';

export const panel: PanelEntry = {
  key: 'debrief',
  label: 'Debrief',
  icon: 'clipboard',
  load: () => import('./DebriefPanel.svelte'),
};
