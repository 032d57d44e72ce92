import type { PanelEntry } from '../../app/panel';

export const panel: PanelEntry = {
  label: 'Discover Jobs',
  icon: 'compass',
  place: 40,
  load: () => import('./DiscoverPanel.svelte'),
};
