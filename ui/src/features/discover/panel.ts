import type { PanelEntry } from '../../shell/panels';

export const panel: PanelEntry = {
  key: 'discover',
  label: 'Discover Jobs',
  icon: 'compass',
  load: () => import('./DiscoverPanel.svelte'),
};
