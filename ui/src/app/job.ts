// The job the user is looking at: written by the job analysis, read by the
// cover letter panel to start a letter for the same job.

import { writable, type Readable } from 'svelte/store';

export const jobTitle = writable('');
export const jobCompany = writable('');
export const jobDescText = writable('');

const analysed = writable(0);
/** Changes with every job analysed or saved analysis opened: a new job to write for. */
export const jobAnalysed: Readable<number> = analysed;

export function markJobAnalysed(): void {
  analysed.update((n) => n + 1);
}
