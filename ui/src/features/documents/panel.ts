import type { PanelSection } from '../../app/panel';

export const sections: PanelSection[] = [
  { panel: 'settings', slot: 'documents', order: 0, title: 'Resume', load: () => import('./ResumeUpload.svelte') },
  { panel: 'settings', slot: 'documents', order: 1, load: () => import('./CvTemplateUpload.svelte') },
];
