import type { PanelEntry } from '../../app/panel';

export const panel: PanelEntry = {
  label: 'Cover Letter',
  icon: 'letter',
  place: 20,
  load: () => import('./CoverLetterPanel.svelte'),
};
