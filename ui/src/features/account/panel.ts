import type { PanelSection } from '../../app/panel';

export const sections: PanelSection[] = [{ panel: 'settings', slot: 'account', order: 0, load: () => import('./AccountSection.svelte') }];
