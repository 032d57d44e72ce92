import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/speech', () => ({
  startSpeechRecognition: vi.fn(),
  stopSpeechRecognition: vi.fn(),
  startAudioRecording: vi.fn(),
  stopAudioRecording: vi.fn(),
  cancelAudioRecording: vi.fn(),
}));
vi.mock('../../app/voice', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../app/voice')>();
  return { ...actual, transcribeAudio: vi.fn() };
});

import { whisperAvailable } from '../../app/settings';
import {
  cancelAudioRecording,
  startAudioRecording,
  startSpeechRecognition,
  stopAudioRecording,
  stopSpeechRecognition,
  type OnEnd,
  type OnError,
  type OnResult,
} from '../../lib/speech';
import { answerDictating, isRecording, totalWords, transcribeAudio } from '../../app/voice';
import { CHAT_DICTATING, REFINE_FAILED_LOG, START_FAILED, createVoiceAnswer } from './voiceAnswer';

const AUDIO = 'GkXfo0AAAA==';

let recogniser: { onResult: OnResult; onError: OnError; onEnd: OnEnd; record: boolean };
let answer: string;
let voice: ReturnType<typeof createVoiceAnswer>;

beforeEach(() => {
  vi.mocked(startSpeechRecognition).mockImplementation(async (onResult, onError, onEnd, record = false) => {
    recogniser = { onResult, onError, onEnd, record };
    return true;
  });
  vi.mocked(stopSpeechRecognition).mockResolvedValue(undefined);
  vi.mocked(startAudioRecording).mockResolvedValue(true);
  vi.mocked(stopAudioRecording).mockResolvedValue(AUDIO);
  whisperAvailable.set(false);
  isRecording.set(false);
  answer = '';
  voice = createVoiceAnswer({ get: () => answer, set: (text) => (answer = text) });
});

afterEach(() => {
  voice.forget();
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

async function speak(...finals: string[]) {
  await voice.start();
  for (const f of finals) {
    recogniser.onResult(`${f} (so far)`, false);
    recogniser.onResult(f, true);
  }
}

describe('answering by voice', () => {
  it('puts final words into the answer after what was typed, shows interim words, and measures the answer', async () => {
    answer = 'To start:';
    await voice.start();
    expect(get(voice.recording)).toBe(true);
    expect(get(answerDictating)).toBe(true);
    recogniser.onResult('I led', false);
    expect(get(voice.interim)).toBe('I led');
    expect(answer).toBe('To start:');
    recogniser.onResult('I led the team', true);
    recogniser.onResult(' through a migration', true);
    expect(answer).toBe('To start: I led the team through a migration');
    expect(get(voice.interim)).toBe('');
    expect(get(totalWords)).toBe(9);
    expect(recogniser.record).toBe(false);
    expect(startAudioRecording).not.toHaveBeenCalled();
  });

  it('without a key, stopping keeps the recognised text and sends nothing to transcribe', async () => {
    await speak('hello world');
    await voice.stop();
    expect(get(voice.recording)).toBe(false);
    expect(get(answerDictating)).toBe(false);
    expect(answer).toBe('hello world');
    expect(transcribeAudio).not.toHaveBeenCalled();
  });

  // The refined transcript replaces the spoken words only while the answer still ends with them.
  it.each([
    { typed: 'Before.', during: '', refined: '  Hello, world.  ', expected: 'Before. Hello, world.' },
    { typed: '', during: ' and more I typed', refined: 'Hello, world.', expected: 'hello world and more I typed\nHello, world.' },
    { typed: 'Kept', during: '', refined: '   ', expected: 'Kept hello world' },
  ])('with a key, refinement of "$typed" + speech + "$during" gives the expected answer', async ({ typed, during, refined, expected }) => {
    whisperAvailable.set(true);
    answer = typed;
    await speak('hello', 'world');
    expect(recogniser.record).toBe(true);
    expect(startAudioRecording).toHaveBeenCalled();
    vi.mocked(transcribeAudio).mockImplementation(async () => {
      expect(get(voice.refining)).toBe(true);
      answer += during;
      return refined;
    });
    await voice.stop();
    expect(transcribeAudio).toHaveBeenCalledWith(AUDIO);
    expect(answer).toBe(expected);
    expect(get(voice.refining)).toBe(false);
  });

  it('a failed transcription keeps the recognised text and logs it', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    whisperAvailable.set(true);
    await speak('my answer');
    vi.mocked(transcribeAudio).mockRejectedValue(new Error('401'));
    await voice.stop();
    expect(answer).toBe('my answer');
    expect(log).toHaveBeenCalledWith(REFINE_FAILED_LOG, expect.any(Error));
    expect(get(voice.refining)).toBe(false);
  });

  it('nothing recognised or no recording: no transcription', async () => {
    whisperAvailable.set(true);
    await speak();
    await voice.stop();
    vi.mocked(stopAudioRecording).mockResolvedValue(null);
    await speak('words');
    await voice.stop();
    expect(transcribeAudio).not.toHaveBeenCalled();
  });

  it('a late refinement is dropped once the answer has moved on', async () => {
    whisperAvailable.set(true);
    await speak('first answer');
    let finish!: (text: string) => void;
    vi.mocked(transcribeAudio).mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const stopped = voice.stop();
    await vi.waitFor(() => expect(transcribeAudio).toHaveBeenCalled());
    answer = '';
    voice.forget();
    finish('First answer.');
    await stopped;
    expect(answer).toBe('');
    expect(get(voice.refining)).toBe(false);
  });

  it('a recognition error shows its code, ends the recording and cancels the audio; later results are ignored', async () => {
    await speak('partial');
    recogniser.onError('not-allowed');
    expect(get(voice.voiceError)).toBe('not-allowed');
    expect(get(voice.recording)).toBe(false);
    expect(get(answerDictating)).toBe(false);
    expect(cancelAudioRecording).toHaveBeenCalled();
    recogniser.onResult('late', true);
    expect(answer).toBe('partial');
  });

  it('recognition that cannot start leaves a message and no recording', async () => {
    vi.mocked(startSpeechRecognition).mockResolvedValue(false);
    await voice.start();
    expect(get(voice.recording)).toBe(false);
    expect(get(voice.voiceError)).toBe(START_FAILED);
    expect(get(answerDictating)).toBe(false);
  });

  it('recognition ending by itself stops like the button, releasing the microphone', async () => {
    await speak('done');
    recogniser.onEnd();
    await vi.waitFor(() => expect(stopAudioRecording).toHaveBeenCalled());
    expect(get(voice.recording)).toBe(false);
    expect(answer).toBe('done');
  });

  it('the chat and the answer never dictate at once', async () => {
    isRecording.set(true);
    await voice.start();
    expect(startSpeechRecognition).not.toHaveBeenCalled();
    expect(get(voice.voiceError)).toBe(CHAT_DICTATING);

    isRecording.set(false);
    await voice.start();
    expect(startSpeechRecognition).toHaveBeenCalledTimes(1);
    // The chat's dictation stands back while this is set.
    expect(get(answerDictating)).toBe(true);
  });

  it('leaving the answer while recording stops recognition and cancels the recording', async () => {
    await speak('half');
    voice.forget();
    expect(get(voice.recording)).toBe(false);
    expect(get(answerDictating)).toBe(false);
    await vi.waitFor(() => expect(cancelAudioRecording).toHaveBeenCalled());
    expect(stopSpeechRecognition).toHaveBeenCalled();
  });

  it('an answer left while recognition is still starting never records into it', async () => {
    let started!: (ok: boolean) => void;
    vi.mocked(startSpeechRecognition).mockImplementation((onResult, onError, onEnd, record = false) => {
      recogniser = { onResult, onError, onEnd, record };
      return new Promise((resolve) => (started = resolve));
    });
    const starting = voice.start();
    voice.forget();
    started(true);
    await starting;
    recogniser.onResult('stray words', true);
    expect(answer).toBe('');
    expect(get(voice.recording)).toBe(false);
    expect(get(answerDictating)).toBe(false);
    await vi.waitFor(() => expect(cancelAudioRecording).toHaveBeenCalled());
  });
});
