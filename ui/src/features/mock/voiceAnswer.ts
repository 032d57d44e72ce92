// Answering a mock interview question by voice: the recogniser's final words go
// straight into the answer box (the user may type around them), interim words
// show beneath it, and with an OpenAI key the recording is transcribed once more
// when the user stops, replacing what was recognised without touching what was
// typed. One answer box owns one of these; it lives as long as the view.

import { get, writable } from 'svelte/store';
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
  isRecording as chatDictating,
  resetSpeechMetrics,
  speechStartTime,
  transcribeAudio,
  updateSpeechMetrics,
} from '../../app/voice';
import { refineAnswer } from './interview';

export const REFINE_FAILED_LOG = 'Whisper refinement failed for MockInterview, keeping Web Speech text:';
export const START_FAILED = 'Speech recognition could not be started.';
export const CHAT_DICTATING = 'Dictation for the chat is running; stop it before answering by voice.';

export interface AnswerBox {
  get(): string;
  set(text: string): void;
}

export function createVoiceAnswer(box: AnswerBox) {
  const recording = writable(false);
  const interim = writable('');
  const voiceError = writable<string | null>(null);
  const refining = writable(false);

  /** The words this recording put into the answer, as the answer should still end with them. */
  let recorded = '';
  // A start or stop in flight holds the controller; a new generation silences
  // the callbacks and the refinement of an earlier one.
  let busy = false;
  let generation = 0;

  function release(): void {
    recording.set(false);
    interim.set('');
    answerDictating.set(false);
  }

  function onFinal(text: string): void {
    const piece = text.trim();
    if (!piece) return;
    const answer = box.get();
    // Recognisers hand over phrases without the space between them.
    const gap = answer && !/\s$/.test(answer) ? ' ' : '';
    box.set(answer + gap + piece);
    recorded = recorded ? recorded + gap + piece : piece;
    interim.set('');
    updateSpeechMetrics(box.get(), get(speechStartTime));
  }

  async function start(): Promise<void> {
    if (busy || get(recording)) return;
    if (get(chatDictating)) {
      voiceError.set(CHAT_DICTATING);
      return;
    }
    busy = true;
    const gen = ++generation;
    try {
      recorded = '';
      interim.set('');
      voiceError.set(null);
      resetSpeechMetrics();
      const record = get(whisperAvailable);
      let failed = false;
      answerDictating.set(true);
      const started = await startSpeechRecognition(
        (text, isFinal) => {
          if (gen !== generation) return;
          if (isFinal) onFinal(text);
          else interim.set(text);
        },
        (code) => {
          if (gen !== generation) return;
          failed = true;
          generation++;
          voiceError.set(code);
          release();
          cancelAudioRecording();
        },
        () => {
          // Recognition that ends by itself counts as the user stopping, so the
          // microphone is released and the recording still refined.
          if (gen === generation && get(recording)) void stop();
        },
        record,
      );
      if (failed) return;
      if (gen !== generation) {
        // The answer moved on while recognition was starting.
        release();
        if (started) void stopSpeechRecognition().finally(cancelAudioRecording);
        return;
      }
      if (!started) {
        voiceError.set(START_FAILED);
        release();
        return;
      }
      recording.set(true);
      if (record) await startAudioRecording();
    } finally {
      busy = false;
    }
  }

  /** "Stop": the last words arrive, then the recording is transcribed again when there is a key. */
  async function stop(): Promise<void> {
    if (busy || !get(recording)) return;
    busy = true;
    let audio: string | null;
    let gen: number;
    try {
      await stopSpeechRecognition();
      gen = ++generation;
      release();
      audio = await stopAudioRecording();
    } finally {
      release();
      busy = false;
    }
    const spoken = recorded;
    if (!audio || !get(whisperAvailable) || !spoken) return;
    refining.set(true);
    try {
      const text = (await transcribeAudio(audio)).trim();
      if (text && gen === generation) {
        box.set(refineAnswer(box.get(), spoken, text));
        recorded = text;
      }
    } catch (e) {
      console.error(REFINE_FAILED_LOG, e);
    } finally {
      if (gen === generation) refining.set(false);
    }
  }

  function toggle(): Promise<void> {
    return get(recording) ? stop() : start();
  }

  /**
   * The answer moved on (submitted, another question, the interview left) or the
   * view is going away: a recording in progress ends without a result and a late
   * refinement no longer belongs to the answer box.
   */
  function forget(): void {
    const wasRecording = get(recording);
    generation++;
    recorded = '';
    refining.set(false);
    if (!wasRecording) return;
    release();
    void stopSpeechRecognition().finally(cancelAudioRecording);
  }

  return { recording, interim, voiceError, refining, start, stop, toggle, forget };
}

export type VoiceAnswer = ReturnType<typeof createVoiceAnswer>;
