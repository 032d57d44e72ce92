// What the research panel does: research an interviewer or a company (the
// provider's own web search first, the core's search pasted into the prompt as
// the fallback), talking points, follow-up questions, and saved research.
//
// Two request guards keep every answer with the request that asked for it: one
// for the research actions, one for the follow-up conversation. "New Research"
// and opening a saved entry drop both, so nothing late lands in what the user
// has since opened or cleared.

import { derived, get } from 'svelte/store';
import { createRequestGuard } from '../../lib/requestGuard';
import { createStopper } from '../../lib/stopper';
import { frameText, streamAnswer, type TokenHandler } from '../../lib/stream';
import { confirm } from '../../platform/dialog';
import { ask } from '../../app/ask';
import { resumeText } from '../../app/documentStore';
import {
  companyPrompt,
  followUpPrompt,
  interviewerPrompt,
  searchBlock,
  talkingPointsPrompt,
  type FollowUpMessage,
  type ResearchProfile,
} from './prompts';
import { searchCompany, searchWeb, type WebSearchResults } from './search';
import {
  activeTab,
  companyResult,
  emptyProfile,
  followUpMessages,
  interviewerResult,
  isFollowUpStreaming,
  isResearching,
  isSearchingWeb,
  profile,
  savedProfiles,
  talkingPoints,
  webSearchResults,
  type ResearchTab,
  type SavedResearch,
} from './store';

export const DELETE_QUESTION = 'Are you sure you want to delete this research profile?';

const researchGuard = createRequestGuard();
const followUpGuard = createRequestGuard();

export function canResearchInterviewer(p: ResearchProfile, researching: boolean): boolean {
  return !researching && (p.name !== '' || p.company !== '');
}

export function canResearchCompany(p: ResearchProfile, researching: boolean): boolean {
  return !researching && p.company !== '';
}

export function canGenerateTalkingPoints(interviewer: string, resume: string | null, researching: boolean): boolean {
  return !researching && interviewer !== '' && !!resume;
}

export function canSave(p: ResearchProfile): boolean {
  return p.name !== '' || p.company !== '';
}

// The Stop of the research (or talking points) and of the follow-up answer.
const researchStop = createStopper();
const followUpStop = createStopper();

/** Stops the research or talking points that stream now; what arrived stays. */
export function stopResearch(): void {
  researchStop.stop();
}

/** Stops the follow-up answer that streams now; what arrived stays and the question box is free. */
export function stopFollowUp(): void {
  followUpStop.stop();
}

/** Stops whatever runs and frees its busy flags; nothing it sends arrives any more. */
function dropAll(): void {
  researchGuard.drop();
  followUpGuard.drop();
  isResearching.set(false);
  isSearchingWeb.set(false);
  isFollowUpStreaming.set(false);
}

interface ResearchKind {
  tab: ResearchTab;
  result: typeof interviewerResult;
  prompt: (p: ResearchProfile) => string;
  search: (p: ResearchProfile) => Promise<WebSearchResults[]>;
}

const INTERVIEWER: ResearchKind = {
  tab: 'interviewer',
  result: interviewerResult,
  prompt: interviewerPrompt,
  search: (p) => searchWeb(p.name, p.company, p.role),
};

const COMPANY: ResearchKind = {
  tab: 'company',
  result: companyResult,
  prompt: companyPrompt,
  search: (p) => searchCompany(p.company, p.role),
};

async function research(kind: ResearchKind): Promise<void> {
  const p = { ...get(profile) };
  const live = researchGuard.next();
  isResearching.set(true);
  activeTab.set(kind.tab);
  kind.result.set('');
  if (kind === INTERVIEWER) {
    // The conversation and the talking points were about the person this replaces.
    followUpGuard.drop();
    isFollowUpStreaming.set(false);
    followUpMessages.set([]);
    talkingPoints.set('');
  }
  const prompt = kind.prompt(p);
  const signal = researchStop.signal();

  const shown = frameText((text) => {
    if (live()) kind.result.set(text);
  });
  try {
    await ask({
      prompt,
      search: true,
      feature: 'research',
      onToken: (fragment) => {
        if (live()) shown.push(fragment);
      },
      signal,
    });
    shown.finish();
    if (live()) isResearching.set(false);
    return;
  } catch (e) {
    if (signal.aborted) {
      // Stopped: what arrived is the research, and no search follows.
      if (live()) {
        shown.finish();
        isResearching.set(false);
      }
      return;
    }
    shown.cancel();
    if (!live()) return;
    console.warn('Native AI search failed, falling back to DuckDuckGo:', e);
    kind.result.set('');
  }

  isSearchingWeb.set(true);
  let block = '';
  try {
    const sets = await kind.search(p);
    if (!live()) return;
    webSearchResults.set(sets);
    block = searchBlock(sets);
  } catch (e) {
    if (!live()) return;
    console.warn('DuckDuckGo search also failed, continuing with AI knowledge only:', e);
  } finally {
    if (live()) isSearchingWeb.set(false);
  }

  await streamAnswer((onToken: TokenHandler) => ask({ prompt: prompt + block, feature: 'research', onToken, signal }), {
    busy: isResearching,
    show: (t) => kind.result.set(t),
    fallback: 'Research failed',
    signal,
    live,
  });
}

export async function researchInterviewer(): Promise<void> {
  if (!canResearchInterviewer(get(profile), get(isResearching))) return;
  await research(INTERVIEWER);
}

export async function researchCompany(): Promise<void> {
  if (!canResearchCompany(get(profile), get(isResearching))) return;
  await research(COMPANY);
}

export async function generateTalkingPoints(): Promise<void> {
  const resume = get(resumeText);
  const interviewer = get(interviewerResult);
  if (!canGenerateTalkingPoints(interviewer, resume, get(isResearching))) return;
  const live = researchGuard.next();
  talkingPoints.set('');
  const prompt = talkingPointsPrompt(get(profile), resume ?? '', interviewer);
  const signal = researchStop.signal();
  await streamAnswer((onToken) => ask({ prompt, feature: 'research', onToken, signal }), {
    busy: isResearching,
    signal,
    show: (t) => talkingPoints.set(t),
    fallback: 'Generation failed',
    live,
  });
}

function newMessage(role: FollowUpMessage['role'], content: string): FollowUpMessage {
  return { id: crypto.randomUUID(), role, content, timestamp: Date.now() };
}

/**
 * Asks a follow-up about the research. Returns false when there was nothing to
 * ask (blank input, or an answer still streaming); `scroll` keeps the list at its end.
 */
export async function askFollowUp(input: string, scroll: () => void = () => {}): Promise<boolean> {
  const question = input.trim();
  if (!question || get(isFollowUpStreaming)) return false;
  const live = followUpGuard.next();
  followUpMessages.update((list) => [...list, newMessage('user', question)]);
  const prompt = followUpPrompt(
    {
      profile: get(profile),
      interviewerResult: get(interviewerResult),
      companyResult: get(companyResult),
      talkingPoints: get(talkingPoints),
      followUpMessages: get(followUpMessages),
    },
    question,
  );
  const answer = newMessage('assistant', '');
  followUpMessages.update((list) => [...list, answer]);
  isFollowUpStreaming.set(true);
  scroll();
  // The answer is found by its id: research of the company may start meanwhile.
  const show = (content: string) => followUpMessages.update((list) => list.map((m) => (m.id === answer.id ? { ...m, content } : m)));
  const signal = followUpStop.signal();
  await streamAnswer((onToken) => ask({ prompt, feature: 'research', onToken, signal }), {
    busy: isFollowUpStreaming,
    signal,
    show,
    fallback: 'Failed to respond',
    afterShow: scroll,
    live,
  });
  if (live()) scroll();
  return true;
}

/** Saves the current research at the front of the saved list; false when there is nothing to name it by. */
export function saveResearch(): boolean {
  const p = get(profile);
  if (!canSave(p)) return false;
  savedProfiles.put({
    id: crypto.randomUUID(),
    profile: { ...p },
    interviewerResult: get(interviewerResult),
    companyResult: get(companyResult),
    talkingPoints: get(talkingPoints),
    followUpMessages: get(followUpMessages).map((m) => ({ ...m })),
    savedAt: Date.now(),
  });
  return true;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

function restoredMessage(v: unknown, at: number): FollowUpMessage | null {
  if (typeof v !== 'object' || v === null) return null;
  const m = v as Record<string, unknown>;
  if (m.role !== 'user' && m.role !== 'assistant') return null;
  return {
    id: typeof m.id === 'string' && m.id ? m.id : `restored-${at}`,
    role: m.role,
    content: text(m.content),
    timestamp: typeof m.timestamp === 'number' ? m.timestamp : 0,
  };
}

/**
 * A stored entry as the panel may use it: the stored text may come from an
 * older build or a hand edit, so every field is checked and a missing one reads
 * as empty.
 */
export function restoreSaved(entry: SavedResearch): SavedResearch {
  const raw = entry as unknown as Record<string, unknown>;
  const p = (typeof raw.profile === 'object' && raw.profile !== null ? raw.profile : {}) as Record<string, unknown>;
  const messages = Array.isArray(raw.followUpMessages) ? raw.followUpMessages : [];
  return {
    id: text(raw.id),
    profile: { name: text(p.name), company: text(p.company), role: text(p.role), notes: text(p.notes) },
    interviewerResult: text(raw.interviewerResult),
    companyResult: text(raw.companyResult),
    talkingPoints: text(raw.talkingPoints),
    followUpMessages: messages.flatMap((m, i) => restoredMessage(m, i) ?? []),
    savedAt: typeof raw.savedAt === 'number' ? raw.savedAt : 0,
  };
}

/**
 * The saved list as the panel shows it. An entry is opened and deleted by its
 * id, so one without an id of its own (or repeating another's) is left out.
 */
export const savedResearch = derived(savedProfiles, (list) => {
  const seen = new Set<string>();
  return list.map(restoreSaved).filter((e) => e.id !== '' && !seen.has(e.id) && seen.add(e.id));
});

export function loadSavedResearch(): void {
  savedProfiles.load();
}

export function openSaved(entry: SavedResearch): void {
  const saved = restoreSaved(entry);
  dropAll();
  profile.set({ ...saved.profile });
  interviewerResult.set(saved.interviewerResult);
  companyResult.set(saved.companyResult);
  talkingPoints.set(saved.talkingPoints);
  followUpMessages.set(saved.followUpMessages);
}

/** Deletes after the user confirms; resolves to whether it was deleted. */
export async function deleteSaved(id: string): Promise<boolean> {
  let yes = false;
  try {
    yes = await confirm(DELETE_QUESTION, { title: 'Delete research', kind: 'warning' });
  } catch (e) {
    console.error('[Corvane] Could not ask for confirmation:', e);
  }
  if (yes) savedProfiles.remove(id);
  return yes;
}

export function newResearch(): void {
  dropAll();
  profile.set(emptyProfile());
  interviewerResult.set('');
  companyResult.set('');
  talkingPoints.set('');
  activeTab.set('interviewer');
  webSearchResults.set([]);
  followUpMessages.set([]);
}
