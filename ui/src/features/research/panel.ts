import type { PanelEntry } from '../../shell/panels';

export const panel: PanelEntry = {
  key: 'research',
  label: 'Researcher',
  icon: 'search',
  load: () => import('./ResearchPanel.svelte'),
};
