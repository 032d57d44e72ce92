import type { PanelEntry } from '../../shell/panels';

export const panel: PanelEntry = {
  key: 'settings',
  label: 'Settings',
  icon: 'settings',
  load: () => import('./SettingsPanel.svelte'),
};
