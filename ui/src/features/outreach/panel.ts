import type { PanelEntry } from '../../shell/panels';

export const panel: PanelEntry = {
  key: 'networking',
  label: 'Networking',
  icon: 'users',
  load: () => import('./OutreachPanel.svelte'),
};
