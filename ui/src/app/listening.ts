// This window's live listening: the session the host runs for it, the live
// transcript of both speakers, their levels, what cannot be heard, and the
// answers to the interviewer's questions. A question is answered at once while
// "Auto-answer" is on; a question the interviewer goes on with after the pause
// supersedes the answer that started, whose stream then falls silent. Listening
// starts only when the user asks for it.

import { get, writable } from 'svelte/store';
import { createRequestGuard } from '../lib/requestGuard';
import { streamAnswer } from '../lib/stream';
import {
  onListening,
  startListening,
  stopListening,
  type ListenChannel,
  type ListenQuestion,
  type ListenStatus,
  type ListenUtterance,
} from '../platform/listening';
import { ask } from './ask';
import { addMessage, isStreaming, messages, openAnswer } from './chat';
import { labelled, liveHistory, type LiveEntry } from './conversation';
import { settings, whisperAvailable } from './settings';
import { transcribeAudio } from './voice';

export type ListeningState = 'off' | 'starting' | 'on';

export interface TranscriptLine {
  /** The utterance's id in its session. */
  id: number;
  speaker: ListenChannel;
  text: string;
  /** Still being spoken or recognised: shown in a lighter tone. */
  interim: boolean;
}

export interface LiveQuestion {
  id: number;
  text: string;
  /** Its answer has been asked for. */
  answered: boolean;
}

export const listeningState = writable<ListeningState>('off');
export const transcriptLines = writable<TranscriptLine[]>([]);
export const levels = writable<Record<ListenChannel, number>>({ interviewer: 0, user: 0 });
/** Why the call's audio cannot be heard ("Corvane cannot hear the call's audio: …"), or null. */
export const callAudioError = writable<string | null>(null);
/** Why listening could not start, or why the microphone cannot be heard, or null. */
export const listenError = writable<string | null>(null);
/** Answer each question as soon as it ends; on by default whenever listening starts. */
export const autoAnswer = writable(true);
/** The interviewer's last question, for "Answer" when Auto-answer is off. */
export const lastQuestion = writable<LiveQuestion | null>(null);

export const QUESTION_PREFIX = '[Interviewer] ';

let session: number | null = null;
let starting = false;
let unsubscribe: (() => void) | null = null;
// Events of a session whose start has not answered yet, replayed once it has.
let early: { session: number; deliver: () => void }[] = [];

// The last utterance heard when each question came: where its turn ended.
const turnEnds = new Map<number, number>();
// Answers given, each after the turn of its question.
const answers: { afterLine: number; questionId: number; text: string }[] = [];
// The chat messages of each answered question, so a superseding one can take their place.
const asked = new Map<number, { user: string; assistant: string; abort: AbortController }>();
const guard = createRequestGuard();
// A live answer streams now (the chat's busy flag is then its own).
let liveStreaming = false;

// Refinement: each ended utterance's audio, sent once to the transcription service.
const refined = new Map<number, string>();

function mine(id: number, deliver: () => void): boolean {
  if (session === id) return true;
  if (starting) early.push({ session: id, deliver });
  return false;
}

function upsertLine(u: ListenUtterance): void {
  const text = refined.get(u.id) ?? u.text.trim();
  transcriptLines.update((lines) => {
    const rest = lines.filter((l) => l.id !== u.id);
    // An utterance in which nothing was recognised leaves no line.
    if (!text) return rest;
    const line: TranscriptLine = { id: u.id, speaker: u.channel, text, interim: u.phase !== 'final' && !refined.has(u.id) };
    return [...rest, line].sort((a, b) => a.id - b.id);
  });
}

async function refine(utterance: number, audio: string): Promise<void> {
  try {
    const text = (await transcribeAudio(audio)).trim();
    if (!text) return;
    refined.set(utterance, text);
    transcriptLines.update((lines) => lines.map((l) => (l.id === utterance ? { ...l, text, interim: false } : l)));
  } catch (e) {
    console.error('[Corvane] Transcription of an utterance failed, keeping the offline text:', e);
  }
}

function onStatus(s: ListenStatus): void {
  if (!mine(s.session, () => onStatus(s))) return;
  const failed = s.state === 'failed' ? (s.message ?? s.error ?? 'Listening failed') : null;
  if (s.channel === 'interviewer') callAudioError.set(failed);
  else listenError.set(failed);
}

function onQuestion(q: ListenQuestion): void {
  if (!mine(q.session, () => onQuestion(q))) return;
  if (q.supersedes) withdraw(q.supersedes);
  turnEnds.set(q.id, lastLineId());
  lastQuestion.set({ id: q.id, text: q.text, answered: false });
  if (get(autoAnswer)) void answerLastQuestion();
}

/** Drops a superseded question: its stream falls silent and its messages leave the chat. */
function withdraw(questionId: number): void {
  const old = asked.get(questionId);
  if (!old) return;
  asked.delete(questionId);
  turnEnds.delete(questionId);
  old.abort.abort();
  guard.drop();
  const ids = new Set([old.user, old.assistant]);
  messages.update((list) => list.filter((m) => !ids.has(m.id)));
  const at = answers.findIndex((a) => a.questionId === questionId);
  if (at >= 0) answers.splice(at, 1);
  if (liveStreaming) isStreaming.set(false);
  liveStreaming = false;
}

function lastLineId(): number {
  const lines = get(transcriptLines);
  return lines.length ? lines[lines.length - 1].id : 0;
}

/**
 * The conversation before question `id`: its own turn (the interviewer's lines
 * since the turn of the question before) left out.
 */
function historyBeforeQuestion(id: number): ReturnType<typeof liveHistory> {
  const lines = get(transcriptLines).filter((l) => !l.interim);
  const earlierTurn = Math.max(0, ...[...turnEnds].filter(([q]) => q !== id).map(([, line]) => line));
  let end = lines.length;
  while (end > 0 && lines[end - 1].speaker === 'interviewer' && lines[end - 1].id > earlierTurn) end--;
  const entries: LiveEntry[] = [];
  const before = lines.slice(0, end);
  for (const line of before) {
    entries.push({ kind: 'line', speaker: line.speaker, text: line.text });
    for (const a of answers) if (a.afterLine === line.id) entries.push({ kind: 'answer', text: a.text });
  }
  return liveHistory(entries);
}

/**
 * Answers the interviewer's last question through the coach, with the
 * transcript so far as context. Waits for "Answer" while another answer of the
 * chat streams. Resolves when the answer has ended.
 */
export async function answerLastQuestion(): Promise<void> {
  const q = get(lastQuestion);
  if (!q || q.answered) return;
  // A live answer gives way to the next question; a typed one is left to finish.
  if (get(isStreaming) && !liveStreaming) return;
  if (liveStreaming) {
    for (const entry of asked.values()) entry.abort.abort();
    guard.drop();
  }
  lastQuestion.set({ ...q, answered: true });
  const history = historyBeforeQuestion(q.id);
  const afterLine = turnEnds.get(q.id) ?? lastLineId();
  const user = addMessage('user', QUESTION_PREFIX + q.text);
  const target = openAnswer('Failed to get response', {});
  const assistant = get(messages)[get(messages).length - 1].id;
  const abort = new AbortController();
  asked.set(q.id, { user: user.id, assistant, abort });
  const live = guard.next();
  liveStreaming = true;
  // The chat's Stop ends it as it ends any answer; a superseding question drops it.
  const signal = AbortSignal.any([target.signal, abort.signal]);
  const text = await streamAnswer((onToken) => ask({ prompt: q.text, feature: 'listening', onToken, history, signal }), {
    ...target,
    signal,
    live,
  });
  if (!live()) return;
  liveStreaming = false;
  if (text !== null) answers.push({ afterLine, questionId: q.id, text });
}

/** The session's transcript as the history keeps it, a labelled line per utterance. */
export function transcriptText(): string {
  return get(transcriptLines)
    .filter((l) => !l.interim)
    .map((l) => labelled(l.speaker, l.text))
    .join('\n');
}

function reset(): void {
  session = null;
  starting = false;
  early = [];
  unsubscribe?.();
  unsubscribe = null;
  levels.set({ interviewer: 0, user: 0 });
  callAudioError.set(null);
  listeningState.set('off');
}

/** Starts listening with the saved choices. A failure to start is shown in `listenError`. */
export async function startLiveListening(): Promise<void> {
  if (get(listeningState) !== 'off') return;
  listeningState.set('starting');
  listenError.set(null);
  callAudioError.set(null);
  autoAnswer.set(true);
  starting = true;
  const s = get(settings);
  try {
    unsubscribe = await onListening({
      status: onStatus,
      utterance: (u) => {
        if (mine(u.session, () => upsertLine(u))) upsertLine(u);
      },
      question: onQuestion,
      level: (l) => {
        if (session === l.session) levels.update((v) => ({ ...v, [l.channel]: l.level }));
      },
      audio: (a) => {
        if (mine(a.session, () => void refine(a.utterance, a.audio))) void refine(a.utterance, a.audio);
      },
      end: (e) => {
        if (session === e.session) reset();
      },
    });
    const id = await startListening({
      callSource: s.callAudioSource || undefined,
      microphone: s.microphoneSource || undefined,
      transcribeUser: s.transcribeUser,
      endSilenceMs: s.endSilenceMs,
      audio: get(whisperAvailable),
    });
    session = id;
    starting = false;
    listeningState.set('on');
    const waiting = early.filter((e) => e.session === id);
    early = [];
    for (const e of waiting) e.deliver();
  } catch (e) {
    reset();
    listenError.set(e instanceof Error ? e.message : String(e));
  }
}

/** Stops listening; the host releases every stream. The transcript stays with the chat. */
export async function stopLiveListening(): Promise<void> {
  const id = session;
  reset();
  if (id === null) return;
  try {
    await stopListening(id);
  } catch (e) {
    console.error('[Corvane] Failed to stop listening:', e);
  }
}

export function toggleLiveListening(): Promise<void> {
  return get(listeningState) === 'off' ? startLiveListening() : stopLiveListening();
}

// A new conversation ("Clear chat", "New Chat") starts a new transcript.
messages.subscribe((list) => {
  if (list.length > 0) return;
  transcriptLines.set([]);
  lastQuestion.set(null);
  answers.length = 0;
  turnEnds.clear();
  asked.clear();
  refined.clear();
});
