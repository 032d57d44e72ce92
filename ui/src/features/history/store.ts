// The practice history in local storage ("corvane_history", shared by both
// windows), the latest study plan, and the functions other features call to
// add to the history.

import { derived, get, writable } from 'svelte/store';
import { sendMessage } from '../../lib/ai';
import { createRequestGuard } from '../../lib/requestGuard';
import { parseSavedList, type SavedList } from '../../lib/savedList';
import { createSavedList } from '../../lib/savedList';
import { streamAnswer } from '../../lib/stream';
import { NO_KEYS_NOTICE } from '../chat/chat';
import { clearMessages, messages } from '../chat/store';
import { HISTORY_CAP, chatHistoryEntry, historyStats, historySummary, studyPlanPrompt, type PracticeSession } from './history';

export const HISTORY_KEY = 'corvane_history';

export const sessions = createSavedList<PracticeSession>({
  key: HISTORY_KEY,
  cap: HISTORY_CAP,
  logText: 'Failed to load history:',
});
export const studyPlan = writable('');
export const isGeneratingPlan = writable(false);
export const stats = derived(sessions, (list) => historyStats(list));

function storage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

/**
 * Puts an entry first in a stored list after reading what another window may
 * have added. A stored value that cannot be read is left as it is (it may be
 * recovered by hand) and the entry is not stored; `logText` says so.
 */
export function putStored<T extends { id: string }>(list: SavedList<T>, key: string, entry: T, logText: string): boolean {
  let raw: string | null;
  try {
    raw = storage()?.getItem(key) ?? null;
  } catch (e) {
    console.error(logText, e);
    return false;
  }
  const parsed = parseSavedList<T>(raw);
  if ('error' in parsed) {
    console.error(logText, parsed.error);
    return false;
  }
  list.load();
  list.put(entry);
  return true;
}

export function recordPracticeSession(entry: PracticeSession): boolean {
  return putStored(sessions, HISTORY_KEY, entry, 'Failed to save history:');
}

/** This window's chat as one history entry, when one of its questions was answered. */
export function recordChat(): void {
  const list = get(messages).map((m) => (m.content === NO_KEYS_NOTICE ? { ...m, failed: true } : m));
  // The chat's first message names it, so a window that closes twice records once.
  const id = list[0]?.id;
  const entry = id ? chatHistoryEntry(list, id, Date.now()) : null;
  if (entry) recordPracticeSession(entry);
}

/** "Clear chat" and "New Chat": the chat goes to the history first. */
export function clearChat(): void {
  recordChat();
  clearMessages();
}

/** Records the chat when the window goes away; returns the undo. */
export function recordChatOnClose(): () => void {
  window.addEventListener('pagehide', recordChat);
  window.addEventListener('beforeunload', recordChat);
  return () => {
    window.removeEventListener('pagehide', recordChat);
    window.removeEventListener('beforeunload', recordChat);
  };
}

export function loadHistory(): void {
  sessions.load();
}

export function deleteSession(id: string): void {
  sessions.remove(id);
}

const planGuard = createRequestGuard();

/** Empties the history and the plan; a plan still streaming falls silent. */
export function clearHistory(): void {
  planGuard.drop();
  sessions.clear();
  try {
    storage()?.removeItem(HISTORY_KEY);
  } catch (e) {
    console.error('Failed to clear history:', e);
  }
  studyPlan.set('');
  isGeneratingPlan.set(false);
}

export async function generateStudyPlan(): Promise<void> {
  const list = get(sessions);
  if (get(isGeneratingPlan) || list.length === 0) return;
  studyPlan.set('');
  const prompt = studyPlanPrompt(historySummary(list));
  await streamAnswer((onToken) => sendMessage(prompt, null, onToken), {
    busy: isGeneratingPlan,
    show: (text) => studyPlan.set(text),
    fallback: 'Failed to generate plan',
    live: planGuard.next(),
  });
}
