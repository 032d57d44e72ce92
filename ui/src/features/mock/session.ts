// Running a mock interview: a question at a time from the model, each answer
// scored, and a summary at the end. Every request belongs to the session that
// started it: once the user starts another, goes back to the chat or ends the
// interview, a late reply of the old one is dropped.

import { get } from 'svelte/store';
import { createRequestGuard } from '../../lib/requestGuard';
import { createStopper } from '../../lib/stopper';
import { putStored } from '../../lib/savedList';
import { errorDetail, frameText } from '../../lib/stream';
import { confirm } from '../../platform/dialog';
import { resumeText } from '../../app/documentStore';
import { ask as askModel } from '../../app/ask';
import { mockHistoryEntry, recordPracticeSession } from '../../app/practice';
import { averageScore, evaluationPrompt, parseScore, questionPrompt, summaryPrompt, type InterviewType } from './interview';
import {
  MOCK_SESSIONS_KEY,
  SAVE_FAILED_LOG,
  currentSession,
  isAIThinking,
  mockActive,
  mockSessions,
  questionCount,
  type MockQuestion,
  type MockSession,
} from './store';

const guard = createRequestGuard();

/** A request's hold on its session: false once that session is no longer the one shown. */
function holdFor(sessionId: string): () => boolean {
  const live = guard.next();
  return () => live() && get(currentSession)?.id === sessionId;
}

function updateSession(live: () => boolean, change: (s: MockSession) => MockSession): void {
  if (!live()) return;
  currentSession.update((s) => (s ? change(s) : s));
}

const stopper = createStopper();

/** The Stop of the question, evaluation or summary being written: what arrived is taken as the reply. */
export function stopMock(): void {
  stopper.stop();
}

/**
 * Asks the model and collects the whole reply; `onText` sees it grow, at most
 * once a frame. A stopped reply is what had arrived.
 */
async function ask(prompt: string, live: () => boolean, onText?: (text: string) => void): Promise<string> {
  const signal = stopper.signal();
  const shown = frameText((text) => {
    if (live()) onText?.(text);
  });
  try {
    await askModel({
      prompt,
      feature: 'mock',
      onToken: (fragment) => {
        if (live()) shown.push(fragment);
      },
      signal,
    });
  } catch (e) {
    if (signal.aborted) return shown.finish();
    shown.cancel();
    throw e;
  }
  return shown.finish();
}

export function currentQuestion(session: MockSession | null): MockQuestion | null {
  return session?.questions[session.currentIndex] ?? null;
}

export function isLastQuestion(session: MockSession, count: number): boolean {
  return session.currentIndex >= count - 1;
}

async function generateQuestion(session: MockSession): Promise<void> {
  const live = holdFor(session.id);
  isAIThinking.set(true);
  const previous = session.questions.map((q) => q.question);
  let question: string;
  try {
    question = (await ask(questionPrompt(session.type, get(resumeText), previous), live)).trim();
  } catch (e) {
    question = `Error generating question: ${errorDetail(e, 'Unknown error')}`;
  }
  const entry: MockQuestion = { id: crypto.randomUUID(), question, answer: '', score: null, feedback: '', category: session.type };
  updateSession(live, (s) => ({ ...s, questions: [...s.questions, entry] }));
  if (live()) isAIThinking.set(false);
}

export function startSession(type: InterviewType): Promise<void> {
  const session: MockSession = {
    id: crypto.randomUUID(),
    type,
    questions: [],
    currentIndex: 0,
    isActive: true,
    startTime: Date.now(),
    endTime: null,
    overallScore: null,
    summary: '',
  };
  currentSession.set(session);
  return generateQuestion(session);
}

export interface Evaluation {
  /** The reply (or the error text) shown in the feedback card. */
  feedback: string;
  /** The badge's score; null when the evaluation failed. */
  score: number | null;
}

/**
 * Scores the current answer. `onText` sees the reply grow. Resolves to the
 * evaluation, or null when nothing was sent or the session has moved on.
 */
export async function submitAnswer(answer: string, onText?: (text: string) => void): Promise<Evaluation | null> {
  const text = answer.trim();
  const session = get(currentSession);
  const question = currentQuestion(session);
  if (!text || get(isAIThinking) || !session || !question) return null;
  const live = holdFor(session.id);
  const index = session.currentIndex;
  const setQuestion = (change: Partial<MockQuestion>) =>
    updateSession(live, (s) => ({ ...s, questions: s.questions.map((q, i) => (i === index ? { ...q, ...change } : q)) }));

  setQuestion({ answer: text });
  isAIThinking.set(true);
  let result: Evaluation;
  try {
    const reply = await ask(evaluationPrompt(session.type, question.question, text), live, onText);
    const score = parseScore(reply);
    setQuestion({ score, feedback: reply });
    result = { feedback: reply, score };
  } catch (e) {
    const feedback = `Error: ${errorDetail(e, 'Failed to evaluate')}`;
    setQuestion({ score: 0, feedback });
    result = { feedback, score: null };
  }
  if (!live()) return null;
  isAIThinking.set(false);
  return result;
}

/** "Next Question", or "Finish Interview" on the last one. */
export async function nextQuestion(): Promise<void> {
  const session = get(currentSession);
  if (!session || get(isAIThinking)) return;
  if (isLastQuestion(session, get(questionCount))) return finishSession(session);
  const next = { ...session, currentIndex: session.currentIndex + 1 };
  currentSession.set(next);
  return generateQuestion(next);
}

/** Keeps the finished session and adds it to the practice history. */
export function storeFinished(session: MockSession): void {
  putStored(mockSessions, MOCK_SESSIONS_KEY, session, SAVE_FAILED_LOG);
  recordPracticeSession(mockHistoryEntry(session));
}

async function finishSession(session: MockSession): Promise<void> {
  const live = holdFor(session.id);
  isAIThinking.set(true);
  const overallScore = averageScore(session.questions.map((q) => q.score));
  let summary: string;
  try {
    summary = await ask(summaryPrompt(session.type, session.questions, overallScore), live);
  } catch (e) {
    summary = `Error generating summary: ${errorDetail(e, 'Unknown error')}`;
  }
  if (!live()) return;
  const ended: MockSession = { ...get(currentSession)!, isActive: false, endTime: Date.now(), overallScore, summary };
  currentSession.set(ended);
  storeFinished(ended);
  isAIThinking.set(false);
}

/** Drops the session (a running request falls silent) and shows the setup again. */
export function practiceAgain(): void {
  guard.drop();
  currentSession.set(null);
  isAIThinking.set(false);
}

/** Leaves an unfinished interview without keeping it, once the user confirms. */
export async function endInterview(): Promise<void> {
  let sure: boolean;
  try {
    sure = await confirm('End this interview? Your answers so far will not be kept.', { title: 'End Interview', kind: 'warning' });
  } catch (e) {
    console.error('[Corvane] Could not ask to end the interview:', e);
    return;
  }
  if (sure) practiceAgain();
}

export function backToChat(): void {
  practiceAgain();
  mockActive.set(false);
}
