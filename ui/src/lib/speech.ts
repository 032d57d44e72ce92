// This window's one speech recogniser and one audio recording. Where the web view
// offers continuous recognition (and a WebM recorder) they are used; otherwise,
// as in WebKitGTK, the host's dictation service provides both from one
// microphone stream.

import {
  cancelNativeSpeech,
  onNativeAudio,
  onNativeEnd,
  onNativeError,
  onNativeResult,
  speechSupport,
  startNativeSpeech,
  stopNativeSpeech,
  type NativeStopped,
} from '../platform/speech';

/** `utterance` (1, 2, ...) ties the words to the utterance they were heard in, where the recogniser knows it. */
export type OnResult = (text: string, isFinal: boolean, utterance?: number) => void;
/** One finished utterance's own recording (Base64 WebM), handed over once. */
export type OnAudio = (utterance: number, audio: string) => void;
export type OnError = (code: string) => void;
export type OnEnd = () => void;

export const NOT_SUPPORTED = 'Speech recognition not supported in this environment';

// ---- The web platform's recogniser and recorder, where the web view has them ----

interface WebRecognitionAlternative {
  transcript: string;
}
interface WebRecognitionResult {
  readonly isFinal: boolean;
  readonly length: number;
  [index: number]: WebRecognitionAlternative;
}
interface WebRecognitionEvent {
  resultIndex: number;
  results: { length: number; [index: number]: WebRecognitionResult };
}
interface WebRecognizer {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((e: WebRecognitionEvent) => void) | null;
  onerror: ((e: { error: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
}
type WebRecognizerClass = new () => WebRecognizer;

function webRecognizerClass(): WebRecognizerClass | null {
  const w = window as unknown as { SpeechRecognition?: WebRecognizerClass; webkitSpeechRecognition?: WebRecognizerClass };
  return w.SpeechRecognition ?? w.webkitSpeechRecognition ?? null;
}

const RECORDER_TYPES = ['audio/webm;codecs=opus', 'audio/webm'];

function webRecorderType(): string | null {
  if (typeof MediaRecorder === 'undefined') return null;
  return RECORDER_TYPES.find((t) => MediaRecorder.isTypeSupported(t)) ?? null;
}

let recognizer: WebRecognizer | null = null;
let mediaRecorder: MediaRecorder | null = null;
let mediaStream: MediaStream | null = null;
let chunks: Blob[] = [];

async function blobBase64(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// ---- The host's dictation service ----

interface NativeDictation {
  /** Null until the host has answered the start. */
  session: number | null;
  record: boolean;
  utterances: boolean;
  recognising: boolean;
  onResult?: OnResult;
  onAudio?: OnAudio;
  onError?: OnError;
  onEnd?: OnEnd;
  stopped: Promise<NativeStopped> | null;
}

let native: NativeDictation | null = null;
let nativeEvents: Promise<void> | null = null;

function listenNative(): Promise<void> {
  nativeEvents ??= (async () => {
    await onNativeResult((r) => {
      if (native?.session === r.session && native.recognising) native.onResult?.(r.text, r.isFinal, r.utterance);
    });
    await onNativeAudio((a) => {
      if (native?.session === a.session && native.recognising) native.onAudio?.(a.utterance, a.audio);
    });
    await onNativeError((e) => {
      if (native?.session !== e.session) return;
      const d = native;
      if (d.recognising) d.onError?.(e.error);
    });
    await onNativeEnd((e) => {
      if (native?.session !== e.session) return;
      const d = native;
      if (d.recognising) d.onEnd?.();
    });
  })();
  return nativeEvents;
}

async function startNative(d: NativeDictation): Promise<boolean> {
  await listenNative();
  native = d;
  try {
    d.session = await startNativeSpeech(d.record, d.utterances);
    return true;
  } catch (e) {
    if (native === d) native = null;
    console.error('Failed to start dictation:', e);
    return false;
  }
}

function stopNative(d: NativeDictation): Promise<NativeStopped> {
  d.stopped ??= d.session === null ? Promise.resolve({ tail: [], audio: null }) : stopNativeSpeech(d.session);
  return d.stopped;
}

// ---- What the views and the dictation flow call ----

let nativeSupport: Promise<boolean> | null = null;

/** Whether continuous recognition is available (the host's service is asked once). */
export function isSpeechSupported(): Promise<boolean> {
  if (webRecognizerClass()) return Promise.resolve(true);
  nativeSupport ??= speechSupport()
    .then((s) => {
      if (!s.supported) console.warn('[Corvane] Speech recognition unavailable:', s.reason);
      return s.supported;
    })
    .catch(() => false);
  return nativeSupport;
}

/**
 * Starts continuous recognition in US English with interim results. With the
 * host's service, `record` also keeps the audio from the same microphone, and
 * `onAudio` receives each finished utterance's own recording instead.
 */
export async function startSpeechRecognition(
  onResult: OnResult,
  onError: OnError,
  onEnd: OnEnd,
  record = false,
  onAudio?: OnAudio,
): Promise<boolean> {
  const Recognizer = webRecognizerClass();
  if (Recognizer) {
    stopSpeechRecognition();
    const r = new Recognizer();
    r.continuous = true;
    r.interimResults = true;
    r.lang = 'en-US';
    r.onresult = (event) => {
      let finalText = '';
      let interimText = '';
      for (let i = event.resultIndex; i < event.results.length; i++) {
        const result = event.results[i];
        if (result.isFinal) finalText += result[0].transcript;
        else interimText += result[0].transcript;
      }
      if (finalText) onResult(finalText, true);
      if (interimText) onResult(interimText, false);
    };
    r.onerror = (e) => onError(e.error);
    r.onend = () => onEnd();
    recognizer = r;
    r.start();
    return true;
  }
  if (!(await isSpeechSupported())) {
    onError(NOT_SUPPORTED);
    return false;
  }
  // A new start never leaves an earlier microphone stream open.
  if (native?.session != null) await cancelNativeSpeech(native.session).catch(() => {});
  const utterances = record && !!onAudio;
  return startNative({
    session: null,
    record: record && !utterances,
    utterances,
    recognising: true,
    onResult,
    onError,
    onEnd,
    onAudio,
    stopped: null,
  });
}

/**
 * Stops recognition. With the host's service the recogniser first reports its
 * last words (through on result), so the transcript is complete when this resolves.
 */
export async function stopSpeechRecognition(): Promise<void> {
  if (recognizer) {
    const r = recognizer;
    recognizer = null;
    r.stop();
    return;
  }
  const d = native;
  if (!d) return;
  const stopped = await stopNative(d).catch((e): NativeStopped => {
    console.error('Failed to stop dictation:', e);
    return { tail: [], audio: null };
  });
  if (d.recognising) for (const r of stopped.tail) d.onResult?.(r.text, r.isFinal, r.utterance);
  d.recognising = false;
}

/** Starts the recording for the cloud transcription; false when the microphone cannot record. */
export async function startAudioRecording(): Promise<boolean> {
  const type = webRecognizerClass() ? webRecorderType() : null;
  if (!type) {
    // The host records from the dictation's own stream, or opens one just for this.
    if (native && native.session !== null && !native.stopped) {
      if (native.record || native.utterances) return true;
      console.error('Failed to start audio recording:', 'the running dictation was started without recording');
      return false;
    }
    return startNative({ session: null, record: true, utterances: false, recognising: false, stopped: null });
  }
  try {
    releaseWebRecorder();
    mediaStream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: true, noiseSuppression: true, sampleRate: 16000 },
    });
    chunks = [];
    const recorder = new MediaRecorder(mediaStream, { mimeType: type });
    recorder.ondataavailable = (e) => {
      if (e.data.size > 0) chunks.push(e.data);
    };
    recorder.start(1000);
    mediaRecorder = recorder;
    return true;
  } catch (e) {
    console.error('Failed to start audio recording:', e);
    releaseWebRecorder();
    return false;
  }
}

function releaseWebRecorder(): void {
  mediaStream?.getTracks().forEach((t) => t.stop());
  mediaStream = null;
  mediaRecorder = null;
  chunks = [];
}

/** Stops the recording; resolves to its Base64 (no data-URL prefix), or null when nothing was recorded. */
export async function stopAudioRecording(): Promise<string | null> {
  const recorder = mediaRecorder;
  if (recorder && recorder.state !== 'inactive') {
    const done = new Promise<void>((resolve) => (recorder.onstop = () => resolve()));
    recorder.stop();
    await done;
    const blob = chunks.length ? new Blob(chunks, { type: recorder.mimeType || 'audio/webm' }) : null;
    releaseWebRecorder();
    return blob ? blobBase64(blob) : null;
  }
  releaseWebRecorder();
  const d = native;
  if (!d) return null;
  native = null;
  const stopped = await stopNative(d).catch(() => ({ tail: [], audio: null }));
  return d.record ? stopped.audio : null;
}

/** Stops any recording without a result and releases the microphone. */
export function cancelAudioRecording(): void {
  if (mediaRecorder && mediaRecorder.state !== 'inactive') {
    mediaRecorder.ondataavailable = null;
    mediaRecorder.stop();
  }
  releaseWebRecorder();
  const d = native;
  native = null;
  if (d?.session != null) cancelNativeSpeech(d.session).catch((e) => console.error('Failed to release the microphone:', e));
}
