import type { PanelEntry } from '../../app/panel';

export const panel: PanelEntry = {
  label: 'Settings',
  icon: 'settings',
  place: 'foot',
  load: () => import('./SettingsPanel.svelte'),
};
