// Dictation state shared by the chat's microphone control and the mock
// interview's voice answers: the window's one recogniser is in use by either,
// and both show the speech metrics.

import { derived, writable } from 'svelte/store';
import { computeSpeechMetrics, type SpeechMetrics } from '../lib/speechMetrics';
import { invoke } from '../platform/bridge';

export const isRecording = writable(false);
export const transcript = writable('');
export const interimTranscript = writable('');
export const speechError = writable<string | null>(null);
export const isRefiningTranscript = writable(false);
export const confidenceScore = writable(0);
export const fillerWordCount = writable(0);
export const wordsPerMinute = writable(0);
export const totalWords = writable(0);
export const speechStartTime = writable(0);
/** True while a mock interview answer is dictated: the window's one recogniser is taken. */
export const answerDictating = writable(false);

/** Sends a recording (Base64) to the cloud transcription; resolves to its text. */
export function transcribeAudio(audioBase64: string): Promise<string> {
  return invoke('transcribe_audio', { audioBase64 });
}

/** The four figures together, as the confidence meter shows them. */
export const speechMetrics = derived(
  [confidenceScore, fillerWordCount, wordsPerMinute, totalWords],
  ([score, fillers, perMinute, words]): SpeechMetrics => ({ score, fillers, wordsPerMinute: perMinute, words }),
);

export function resetSpeechMetrics(): void {
  confidenceScore.set(0);
  fillerWordCount.set(0);
  wordsPerMinute.set(0);
  totalWords.set(0);
  speechStartTime.set(Date.now());
}

export function updateSpeechMetrics(text: string, startTime: number): void {
  const m = computeSpeechMetrics(text, startTime);
  confidenceScore.set(m.score);
  fillerWordCount.set(m.fillers);
  wordsPerMinute.set(m.wordsPerMinute);
  totalWords.set(m.words);
}
