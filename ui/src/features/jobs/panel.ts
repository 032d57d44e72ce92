import type { PanelEntry } from '../../app/panel';

export const panel: PanelEntry = {
  label: 'Job Analyzer',
  icon: 'briefcase',
  place: 10,
  load: () => import('./JobPanel.svelte'),
};
