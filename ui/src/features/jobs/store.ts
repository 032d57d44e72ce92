// Busy while a job analysis runs; the shell clears it when a failure escapes.

import { writable } from 'svelte/store';

export const isAnalyzing = writable(false);

// The job being analysed; the cover letter panel fills its empty fields from these.
export const jobTitle = writable('');
export const jobCompany = writable('');
export const jobDescText = writable('');
