import type { PanelEntry } from '../../app/panel';

export const panel: PanelEntry = {
  label: 'Researcher',
  icon: 'search',
  place: 50,
  load: () => import('./ResearchPanel.svelte'),
};
