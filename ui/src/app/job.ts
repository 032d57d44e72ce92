// The job the user is looking at: written by the job analysis, read by the
// cover letter panel to start a letter for the same job.

import { writable } from 'svelte/store';

export const jobTitle = writable('');
export const jobCompany = writable('');
export const jobDescText = writable('');
