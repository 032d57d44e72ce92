import type { PanelEntry } from '../../shell/panels';

export const panel: PanelEntry = {
  key: 'coverletter',
  label: 'Cover Letter',
  icon: 'letter',
  load: () => import('./CoverLetterPanel.svelte'),
};
