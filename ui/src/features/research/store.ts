// What the research panel holds for the life of the window, so closing and
// reopening the panel (or a run going on while it is closed) loses nothing, and
// the saved research kept in local storage.

import { writable } from 'svelte/store';
import { createSavedList } from '../../lib/savedList';
import type { FollowUpMessage, ResearchProfile } from './prompts';
import type { WebSearchResults } from './search';

export type { FollowUpMessage, ResearchProfile };

export type ResearchTab = 'interviewer' | 'company';

export interface SavedResearch {
  id: string;
  profile: ResearchProfile;
  interviewerResult: string;
  companyResult: string;
  talkingPoints: string;
  followUpMessages: FollowUpMessage[];
  savedAt: number;
}

export const SAVED_RESEARCH_KEY = 'corvane_saved_research';
export const SAVED_RESEARCH_CAP = 50;

export const emptyProfile = (): ResearchProfile => ({ name: '', company: '', role: '', notes: '' });

export const profile = writable<ResearchProfile>(emptyProfile());
export const activeTab = writable<ResearchTab>('interviewer');
export const interviewerResult = writable('');
export const companyResult = writable('');
export const talkingPoints = writable('');
export const isResearching = writable(false);
export const webSearchResults = writable<WebSearchResults[]>([]);
export const isSearchingWeb = writable(false);
export const followUpMessages = writable<FollowUpMessage[]>([]);
export const isFollowUpStreaming = writable(false);

export const savedProfiles = createSavedList<SavedResearch>({
  key: SAVED_RESEARCH_KEY,
  cap: SAVED_RESEARCH_CAP,
  logText: 'Failed to load saved profiles:',
});
