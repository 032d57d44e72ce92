// Dictation state shared by the microphone controls and the speech metrics.

import { writable } from 'svelte/store';
import { invoke } from '../../platform/bridge';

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
