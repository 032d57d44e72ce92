import type { PanelEntry } from '../../shell/panels';

export const panel: PanelEntry = {
  key: 'jobdesc',
  label: 'Job Analyzer',
  icon: 'briefcase',
  load: () => import('./JobPanel.svelte'),
};
