// Busy while a job analysis runs; the shell clears it when a failure escapes.

import { writable } from 'svelte/store';

export const isAnalyzing = writable(false);
