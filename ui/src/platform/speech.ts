// The host's dictation service: the microphone, offline recognition with interim
// results, and Opus/WebM recordings: the whole one kept in memory, or each
// utterance handed over once it has ended. Its results, errors and end
// arrive as events for this window only, tagged with the session they belong to.

import { listen, operate } from './bridge';
import type { NativeSpeechResult } from './operations';

export interface NativeResult extends NativeSpeechResult {
  session: number;
}

export interface NativeError {
  session: number;
  /** The web platform's names: "not-allowed", "audio-capture", "no-speech", "network", "aborted"... */
  error: string;
  message: string;
}

export interface NativeStopped {
  /** Results that arrived while the recogniser finished, in order. */
  tail: NativeSpeechResult[];
  /** Base64 WebM without a data-URL prefix, or null when nothing was recorded. */
  audio: string | null;
}

export interface NativeAudio {
  session: number;
  utterance: number;
  /** Base64 WebM of that utterance alone. */
  audio: string;
}

export function speechSupport(): Promise<{ supported: boolean; reason: string }> {
  return operate('speech_support');
}

/** Opens the microphone; failures to open it arrive as "speech-error" events. */
export async function startNativeSpeech(record: boolean, utterances = false): Promise<number> {
  const { session } = await operate('speech_start', { record, utterances });
  return session;
}

export function stopNativeSpeech(session: number): Promise<NativeStopped> {
  return operate('speech_stop', { session });
}

export async function cancelNativeSpeech(session: number): Promise<void> {
  await operate('speech_cancel', { session });
}

export function onNativeResult(fn: (r: NativeResult) => void): Promise<() => void> {
  return listen<NativeResult>('speech-result', fn);
}

export function onNativeError(fn: (e: NativeError) => void): Promise<() => void> {
  return listen<NativeError>('speech-error', fn);
}

export function onNativeAudio(fn: (a: NativeAudio) => void): Promise<() => void> {
  return listen<NativeAudio>('speech-audio', fn);
}

export function onNativeEnd(fn: (e: { session: number }) => void): Promise<() => void> {
  return listen<{ session: number }>('speech-end', fn);
}
