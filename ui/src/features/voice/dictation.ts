// Asking the chat by voice: start and stop dictation, the live transcript and
// metrics, the cloud transcription of each utterance as it ends, and resuming the
// microphone after the answer.

import { get, writable } from 'svelte/store';
import { capturedImage, clearCapturedImage } from '../../app/capture';
import { addMessage, answerQuestion, isStreaming } from '../../app/chat';
import { whisperAvailable } from '../../app/settings';
import {
  cancelAudioRecording,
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

/** Set by every voice question with text; the microphone resumes after its answer. */
export const autoContinue = writable(false);

/** One utterance of the dictation: what the recogniser heard, and the cloud's text once it is back. */
export interface SpokenUtterance {
  offline: string;
  refined: string | null;
}

/** The utterances of the dictation in progress, in the order they were spoken. */
export const utterances = writable<SpokenUtterance[]>([]);

/** The text of the utterances: the cloud's where it came back with words, else the recogniser's. */
export function utteranceText(list: SpokenUtterance[]): string {
  return list
    .map((u) => (u.refined ?? u.offline).trim())
    .filter(Boolean)
    .join(' ');
}

/** What the live card shows: the utterances so far, then the interim text of the one being spoken. */
export function livePreview(list: SpokenUtterance[], interim: string): { text: string; interim: string } {
  return { text: utteranceText(list), interim };
}

// One dictation's utterances by number, and the cloud transcriptions still out.
interface Take {
  spoken: Map<number, SpokenUtterance>;
  pending: Promise<void>[];
}

const newTake = (): Take => ({ spoken: new Map(), pending: [] });

// One dictation at a time in this window; a start or stop in flight holds it.
let busy = false;
let generation = 0;
let take = newTake();

const inOrder = (t: Take): SpokenUtterance[] => [...t.spoken.entries()].sort(([a], [b]) => a - b).map(([, u]) => u);

// The live card shows the dictation in progress only.
function publish(t: Take): void {
  if (t === take && get(isRecording)) utterances.set(inOrder(t));
}

function utteranceOf(t: Take, id: number): SpokenUtterance {
  let u = t.spoken.get(id);
  if (!u) {
    u = { offline: '', refined: null };
    t.spoken.set(id, u);
  }
  return u;
}

// Each utterance is sent once, when it has ended: the billed audio is what was said.
function refine(t: Take, id: number, audio: string): void {
  t.pending.push(
    transcribeAudio(audio).then(
      (text) => {
        const cloud = text.trim();
        if (!cloud) return;
        utteranceOf(t, id).refined = cloud;
        publish(t);
      },
      (e) => console.error('Live transcription failed:', e),
    ),
  );
}

/**
 * Starts dictating. `resumed` marks the start that auto-continue makes after an
 * answer: when the user then says nothing, the silence is their answer, not a fault.
 */
export async function startDictation({ resumed = false } = {}): Promise<void> {
  if (busy || get(isRecording) || get(answerDictating)) return;
  busy = true;
  const gen = ++generation;
  const t = (take = newTake());
  try {
    transcript.set('');
    interimTranscript.set('');
    utterances.set([]);
    speechError.set(null);
    resetSpeechMetrics();
    const record = get(whisperAvailable);
    let failed = false;
    const started = await startSpeechRecognition(
      // Results and recordings of this dictation still count while it stops.
      (text, isFinal, utterance = 1) => {
        if (t !== take) return;
        if (isFinal) {
          const u = utteranceOf(t, utterance);
          u.offline = u.offline ? `${u.offline} ${text.trim()}` : text.trim();
          publish(t);
          transcript.update((all) => (all ? `${all} ${text.trim()}` : text.trim()));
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
        cancelAudioRecording();
      },
      () => {
        // Recognition that ends by itself counts as the user stopping: what was
        // heard is sent and the microphone is released.
        if (gen === generation && get(isRecording)) void stopDictation();
      },
      record,
      (utterance, audio) => {
        if (t === take) refine(t, utterance, audio);
      },
    );
    if (!started || failed || gen !== generation) return;
    isRecording.set(true);
    if (record) await startAudioRecording();
  } finally {
    busy = false;
  }
}

export async function stopDictation(): Promise<void> {
  if (busy || !get(isRecording)) return;
  busy = true;
  generation++;
  const t = take;
  let text: string;
  let image: string | null;
  let audio: string | null;
  try {
    // The last words and the last utterance's recording arrive before this resolves.
    await stopSpeechRecognition();
    isRecording.set(false);
    text = get(transcript).trim();
    image = get(capturedImage);
    transcript.set('');
    interimTranscript.set('');
    utterances.set([]);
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
  if (get(whisperAvailable) && (audio || t.pending.length)) {
    isRefiningTranscript.set(true);
    if (audio) {
      // A recorder that cannot cut utterances gives the whole recording, sent once.
      try {
        const cloud = await transcribeAudio(audio);
        if (cloud.trim()) question = cloud.trim();
      } catch (e) {
        console.error('Whisper transcription failed, using Web Speech:', e);
      }
    } else {
      await Promise.all(t.pending);
      question = utteranceText(inOrder(t)) || text;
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
