// The job analysis as the page holds it: the job being looked at, the model's
// analysis and tailored CV for it, and the analyses the user saved.

import { writable } from 'svelte/store';
import { createSavedList } from '../../lib/savedList';
import { jobCompany, jobDescText, jobTitle } from '../../app/job';

export interface MatchData {
  score: number;
  matchingSkills: string[];
  missingSkills: string[];
  suggestions: string[];
}

export interface SavedAnalysis {
  id: string;
  jobTitle: string;
  company: string;
  jobDescText: string;
  analysis: string;
  savedAt: number;
}

export { jobCompany, jobDescText, jobTitle };

/** The whole analysis reply, JSON block included. */
export const jobAnalysis = writable('');
/** Busy while a job analysis runs; the window's rejection handler clears it when a failure escapes. */
export const isAnalyzing = writable(false);
export const matchData = writable<MatchData | null>(null);
/** The description the current analysis was made for, so a save pairs the two. */
export const analysedDescription = writable('');

/** The raw tailored-CV reply. */
export const optimizedCVJson = writable('');
export const isOptimizing = writable(false);

export const savedAnalyses = createSavedList<SavedAnalysis>({
  key: 'corvane_saved_analyses',
  cap: 50,
  logText: 'Failed to load saved analyses:',
});
