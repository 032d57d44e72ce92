// The history panel's state: the latest study plan, emptying the history, and
// keeping this window's chat in it.

import { derived, get, writable } from 'svelte/store';
import { createRequestGuard } from '../../lib/requestGuard';
import { pageStorage } from '../../lib/savedList';
import { streamAnswer } from '../../lib/stream';
import { ask, NO_KEYS_NOTICE } from '../../app/ask';
import { clearMessages, isStreaming, messages, stopAnswer } from '../../app/chat';
import { transcriptText } from '../../app/listening';
import { HISTORY_KEY, chatHistoryEntry, recordPracticeSession, sessions } from '../../app/practice';
import { historyStats, historySummary, studyPlanPrompt } from './history';

export { sessions };

export const studyPlan = writable('');
export const isGeneratingPlan = writable(false);
export const stats = derived(sessions, (list) => historyStats(list));

// The history entry of this window's chat: one per chat, named when first
// recorded and forgotten when the chat is emptied.
let chatEntryId: string | null = null;

/** This window's chat as one history entry, when one of its questions was answered. */
export function recordChat(): void {
  const list = get(messages).map((m) => (m.content === NO_KEYS_NOTICE ? { ...m, failed: true } : m));
  const entry = chatHistoryEntry(list, chatEntryId ?? crypto.randomUUID(), Date.now(), transcriptText());
  if (!entry) return;
  chatEntryId = entry.id;
  recordPracticeSession(entry);
}

/**
 * "Clear chat" and "New Chat": the chat goes to the history first. An answer
 * still streaming is stopped, so its call ends rather than going on, at the
 * user's cost, for a chat that is gone.
 */
export function clearChat(): void {
  stopAnswer();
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
    pageStorage()?.removeItem(HISTORY_KEY);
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
  await streamAnswer((onToken) => ask({ prompt, feature: 'history', onToken }), {
    busy: isGeneratingPlan,
    show: (text) => studyPlan.set(text),
    fallback: 'Failed to generate plan',
    live: planGuard.next(),
  });
}
