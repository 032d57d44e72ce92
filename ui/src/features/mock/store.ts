// The mock interview's state: whether it holds the main area, the session being
// run, the number of questions asked per session, and the finished sessions kept
// in local storage.

import { writable } from 'svelte/store';
import { createSavedList } from '../../lib/savedList';
import { DEFAULT_QUESTIONS, type InterviewType } from './interview';

/** True while the main area shows the mock interview instead of the chat. */
export const mockActive = writable(false);

export interface MockQuestion {
  id: string;
  question: string;
  answer: string;
  score: number | null;
  feedback: string;
  category: InterviewType;
}

export interface MockSession {
  id: string;
  type: InterviewType;
  questions: MockQuestion[];
  currentIndex: number;
  isActive: boolean;
  startTime: number;
  endTime: number | null;
  overallScore: number | null;
  summary: string;
}

export const currentSession = writable<MockSession | null>(null);
export const questionCount = writable(DEFAULT_QUESTIONS);
export const isAIThinking = writable(false);

export const MOCK_SESSIONS_KEY = 'corvane_mock_sessions';
export const SAVE_FAILED_LOG = 'Failed to save mock session:';

export const mockSessions = createSavedList<MockSession>({ key: MOCK_SESSIONS_KEY, cap: 50, logText: SAVE_FAILED_LOG });
