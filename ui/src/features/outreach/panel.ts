import type { PanelEntry } from '../../app/panel';

export const panel: PanelEntry = {
  label: 'Networking',
  icon: 'users',
  place: 30,
  load: () => import('./OutreachPanel.svelte'),
};
