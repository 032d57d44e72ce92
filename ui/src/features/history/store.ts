// The practice history in local storage ("corvane_history", shared by both
// windows), the latest study plan, and the functions other features call to
// add to the history.

import { derived, get, writable } from 'svelte/store';
import { sendMessage } from '../../lib/ai';
import { createRequestGuard } from '../../lib/requestGuard';
import { createSavedList, parseSavedList, type SavedList } from '../../lib/savedList';
import { streamAnswer } from '../../lib/stream';
import { NO_KEYS_NOTICE } from '../chat/chat';
import { clearMessages, isStreaming, messages } from '../chat/store';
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

// The history entry of this window's chat: one per chat, named when first
// recorded and forgotten when the chat is emptied.
let chatEntryId: string | null = null;

/** This window's chat as one history entry, when one of its questions was answered. */
export function recordChat(): void {
  const list = get(messages).map((m) => (m.content === NO_KEYS_NOTICE ? { ...m, failed: true } : m));
  const entry = chatHistoryEntry(list, chatEntryId ?? crypto.randomUUID(), Date.now());
  if (!entry) return;
  chatEntryId = entry.id;
  recordPracticeSession(entry);
}

/** "Clear chat" and "New Chat": the chat goes to the history first. */
export function clearChat(): void {
  recordChat();
  clearMessages();
}

/**
 * Keeps this window's chat in the history: its entry is brought up to date
 * after every answer and once more when the window goes. A write made while
 * the window closes may not reach the disk before the app ends, so the entry
 * must not wait for it. Returns the undo.
 */
export function trackChatInHistory(): () => void {
  let streaming = false;
  const stops = [
    isStreaming.subscribe((now) => {
      if (streaming && !now) recordChat();
      streaming = now;
    }),
    messages.subscribe((list) => {
      if (list.length === 0) chatEntryId = null;
    }),
  ];
  window.addEventListener('pagehide', recordChat);
  window.addEventListener('beforeunload', recordChat);
  return () => {
    for (const stop of stops) stop();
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
