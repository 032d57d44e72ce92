// Asking the chat by voice: start and stop dictation, the live transcript and
// metrics, the cloud transcription of the recording (live while speaking, and once
// more at the end), and resuming the microphone after the answer.

import { get, writable } from 'svelte/store';
import { capturedImage, clearCapturedImage } from '../../app/capture';
import { addMessage, answerQuestion, isStreaming } from '../../app/chat';
import { whisperAvailable } from '../../app/settings';
import {
  cancelAudioRecording,
  recordingSoFar,
  startAudioRecording,
  startSpeechRecognition,
  stopAudioRecording,
  stopSpeechRecognition,
} from '../../lib/speech';
import {
  answerDictating,
  interimTranscript,
  isRecording,
  isRefiningTranscript,
  resetSpeechMetrics,
  speechError,
  speechStartTime,
  transcript,
  transcribeAudio,
  updateSpeechMetrics,
} from '../../app/voice';

export const VOICE_PREFIX = '[Voice] ';
export const AUTO_CONTINUE_DELAY_MS = 600;
/** How often the recording so far is transcribed again while the user speaks. */
export const LIVE_REFINE_MS = 3000;

/** Set by every voice question with text; the microphone resumes after its answer. */
export const autoContinue = writable(false);
/** The cloud's text of the recording so far, shown in place of the live text it covers. */
export const refinedTranscript = writable('');
/** How many words of the live text (final, then interim) the cloud's text stands for. */
export const refinedWords = writable(0);

const wordsIn = (text: string) => text.split(/\s+/).filter(Boolean);

/**
 * What the live card shows: the transcript followed by the interim text; once
 * the cloud has transcribed the recording so far, its text stands in for the
 * words it covers and whatever was recognised since follows it.
 */
export function livePreview(refined: string, covered: number, final: string, interim: string): { text: string; interim: string } {
  if (!refined) return { text: final, interim };
  const finals = wordsIn(final);
  return {
    text: [refined, ...finals.slice(covered)].join(' '),
    interim: wordsIn(interim)
      .slice(Math.max(0, covered - finals.length))
      .join(' '),
  };
}

// One dictation at a time in this window; a start or stop in flight holds it.
let busy = false;
let generation = 0;
let refineTimer: ReturnType<typeof setInterval> | null = null;
let heardSinceRefine = false;
let refining = false;

function stopLiveRefinement(): void {
  if (refineTimer) clearInterval(refineTimer);
  refineTimer = null;
}

// With a key, the recording so far is transcribed every few seconds of new speech
// so the live text is the cloud's, not the rough offline recogniser's.
function startLiveRefinement(gen: number): void {
  stopLiveRefinement();
  heardSinceRefine = false;
  refineTimer = setInterval(async () => {
    if (!heardSinceRefine || refining || gen !== generation || !get(isRecording)) return;
    heardSinceRefine = false;
    refining = true;
    try {
      // The recording taken now holds what the recogniser has shown so far.
      const covered = wordsIn(`${get(transcript)} ${get(interimTranscript)}`).length;
      const audio = await recordingSoFar();
      if (!audio) return;
      const text = (await transcribeAudio(audio)).trim();
      if (text && gen === generation && get(isRecording)) {
        refinedTranscript.set(text);
        refinedWords.set(covered);
      }
    } catch (e) {
      console.error('Live transcription failed:', e);
    } finally {
      refining = false;
    }
  }, LIVE_REFINE_MS);
}

/**
 * Starts dictating. `resumed` marks the start that auto-continue makes after an
 * answer: when the user then says nothing, the silence is their answer, not a fault.
 */
export async function startDictation({ resumed = false } = {}): Promise<void> {
  if (busy || get(isRecording) || get(answerDictating)) return;
  busy = true;
  const gen = ++generation;
  try {
    transcript.set('');
    interimTranscript.set('');
    refinedTranscript.set('');
    speechError.set(null);
    resetSpeechMetrics();
    const record = get(whisperAvailable);
    let failed = false;
    const started = await startSpeechRecognition(
      (text, isFinal) => {
        if (gen !== generation) return;
        heardSinceRefine = true;
        if (isFinal) {
          transcript.update((t) => (t ? `${t} ${text.trim()}` : text.trim()));
          interimTranscript.set('');
          updateSpeechMetrics(get(transcript), get(speechStartTime));
        } else {
          interimTranscript.set(text);
        }
      },
      (code) => {
        if (gen !== generation) return;
        failed = true;
        const quiet = resumed && code === 'no-speech' && !get(transcript).trim();
        if (quiet) autoContinue.set(false);
        else speechError.set(code);
        isRecording.set(false);
        stopLiveRefinement();
        cancelAudioRecording();
      },
      () => {
        // Recognition that ends by itself counts as the user stopping: what was
        // heard is sent and the microphone is released.
        if (gen === generation && get(isRecording)) void stopDictation();
      },
      record,
    );
    if (!started || failed || gen !== generation) return;
    isRecording.set(true);
    if (record && (await startAudioRecording())) startLiveRefinement(gen);
  } finally {
    busy = false;
  }
}

export async function stopDictation(): Promise<void> {
  if (busy || !get(isRecording)) return;
  busy = true;
  generation++;
  stopLiveRefinement();
  let text: string;
  let image: string | null;
  let audio: string | null;
  try {
    await stopSpeechRecognition();
    isRecording.set(false);
    text = get(transcript).trim();
    image = get(capturedImage);
    transcript.set('');
    interimTranscript.set('');
    refinedTranscript.set('');
    audio = await stopAudioRecording();
  } finally {
    isRecording.set(false);
    busy = false;
  }

  if (!text) {
    autoContinue.set(false);
    cancelAudioRecording();
    return;
  }
  autoContinue.set(true);
  addMessage('user', VOICE_PREFIX + text, image);
  if (image) clearCapturedImage();

  let question = text;
  if (audio && get(whisperAvailable)) {
    isRefiningTranscript.set(true);
    try {
      const cloud = await transcribeAudio(audio);
      if (cloud.trim()) question = cloud.trim();
    } catch (e) {
      console.error('Whisper transcription failed, using Web Speech:', e);
    }
  }
  await sendVoiceQuestion(question, image);
}

export function toggleDictation(): Promise<void> {
  return get(isRecording) ? stopDictation() : startDictation();
}

async function sendVoiceQuestion(text: string, image: string | null): Promise<void> {
  if (get(isStreaming)) {
    isRefiningTranscript.set(false);
    return;
  }
  const answered = answerQuestion(text, image);
  isRefiningTranscript.set(false);
  await answered;
  if (!get(autoContinue)) return;
  setTimeout(() => {
    if (get(autoContinue) && !get(isRecording) && !get(isStreaming)) void startDictation({ resumed: true });
  }, AUTO_CONTINUE_DELAY_MS);
}
