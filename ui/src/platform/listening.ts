// The host's live listening: the call's audio (the interviewer) and, optionally,
// the microphone (the user), cut into utterances and recognised offline. Its
// statuses, utterances, levels, audio and questions arrive as events for this
// window only, tagged with the session they belong to.

import { listen, operate } from './bridge';
import type { AudioSources, OperationArgs } from './operations';

export type { AudioSource, AudioSources } from './operations';

export type ListenChannel = 'interviewer' | 'user';

export interface ListenStatus {
  session: number;
  channel: ListenChannel;
  state: 'starting' | 'listening' | 'failed';
  /** The source heard while listening; "" for the default input. */
  source: string;
  /** While failed: "call-audio", "audio-capture", "not-allowed" or "service-not-allowed". */
  error?: string;
  message?: string;
}

export interface ListenUtterance {
  session: number;
  channel: ListenChannel;
  /** 1, 2, … across both channels, in the order they began. */
  id: number;
  /** "speaking": interim text; "ended": the pause passed; "final": all the recogniser heard. */
  phase: 'speaking' | 'ended' | 'final';
  text: string;
  confidence: number;
  startedMs: number;
  endedMs: number;
}

export interface ListenQuestion {
  session: number;
  id: number;
  text: string;
  /** The question of the same turn asked before, whose answer is to be dropped; 0 if none. */
  supersedes: number;
}

export interface ListenLevel {
  session: number;
  channel: ListenChannel;
  /** 0 (silence) … 1 (full scale). */
  level: number;
}

export interface ListenAudio {
  session: number;
  channel: ListenChannel;
  utterance: number;
  /** Base64 WebM (Opus) of that one utterance. */
  audio: string;
}

export type ListenOptions = OperationArgs<'listen_start'>;

export async function startListening(options: ListenOptions): Promise<number> {
  const { session } = await operate('listen_start', options);
  return session;
}

export async function stopListening(session: number): Promise<void> {
  await operate('listen_stop', { session });
}

/** The sound server's sources for the pickers. */
export function audioSources(): Promise<AudioSources> {
  return operate('audio_sources');
}

export interface ListenEvents {
  status: (s: ListenStatus) => void;
  utterance: (u: ListenUtterance) => void;
  question: (q: ListenQuestion) => void;
  level: (l: ListenLevel) => void;
  audio: (a: ListenAudio) => void;
  /** Another start took the session over. */
  end: (e: { session: number }) => void;
}

/** Subscribes to every listening event; resolves to the function that unsubscribes. */
export async function onListening(handlers: ListenEvents): Promise<() => void> {
  const stops = await Promise.all([
    listen('listen-status', handlers.status),
    listen('listen-utterance', handlers.utterance),
    listen('listen-question', handlers.question),
    listen('listen-level', handlers.level),
    listen('listen-audio', handlers.audio),
    listen('listen-end', handlers.end),
  ]);
  return () => stops.forEach((stop) => stop());
}
