import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/speech', () => ({
  startSpeechRecognition: vi.fn(),
  stopSpeechRecognition: vi.fn(),
  startAudioRecording: vi.fn(),
  stopAudioRecording: vi.fn(),
  cancelAudioRecording: vi.fn(),
}));
vi.mock('../../app/chat', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../app/chat')>();
  return { ...actual, answerQuestion: vi.fn() };
});
vi.mock('../../app/voice', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../app/voice')>();
  return { ...actual, transcribeAudio: vi.fn() };
});

import { capturedImage } from '../../app/capture';
import { answerQuestion, isStreaming, messages } from '../../app/chat';
import { whisperAvailable } from '../../app/settings';
import { AUTO_CONTINUE_DELAY_MS, autoContinue, livePreview, startDictation, stopDictation, utteranceText, utterances } from './dictation';
import {
  cancelAudioRecording,
  startAudioRecording,
  startSpeechRecognition,
  stopAudioRecording,
  stopSpeechRecognition,
  type OnAudio,
  type OnEnd,
  type OnError,
  type OnResult,
} from '../../lib/speech';
import {
  answerDictating,
  interimTranscript,
  isRecording,
  isRefiningTranscript,
  speechError,
  totalWords,
  transcribeAudio,
  transcript,
} from '../../app/voice';

const AUDIO = 'GkXfo0AAAA==';

let recogniser: { onResult: OnResult; onError: OnError; onEnd: OnEnd; record: boolean; onAudio?: OnAudio };

beforeEach(() => {
  vi.mocked(startSpeechRecognition).mockImplementation(async (onResult, onError, onEnd, record = false, onAudio) => {
    recogniser = { onResult, onError, onEnd, record, onAudio };
    return true;
  });
  vi.mocked(startAudioRecording).mockResolvedValue(true);
  vi.mocked(stopAudioRecording).mockResolvedValue(AUDIO);
  vi.mocked(answerQuestion).mockResolvedValue(undefined);
  messages.set([]);
  isStreaming.set(false);
  isRecording.set(false);
  autoContinue.set(false);
  capturedImage.set(null);
  whisperAvailable.set(false);
});

afterEach(() => {
  vi.clearAllMocks();
  vi.useRealTimers();
});

async function dictate(...finals: string[]) {
  await startDictation();
  for (const f of finals) {
    recogniser.onResult(`${f} (so far)`, false);
    recogniser.onResult(f, true);
  }
}

describe('dictation', () => {
  it('shows interim text, then appends each final piece once and measures the whole', async () => {
    await startDictation();
    expect(get(isRecording)).toBe(true);
    recogniser.onResult('tell me', false);
    expect(get(interimTranscript)).toBe('tell me');
    recogniser.onResult('tell me about', true);
    recogniser.onResult('a time', true);
    expect(get(transcript)).toBe('tell me about a time');
    expect(get(interimTranscript)).toBe('');
    expect(get(totalWords)).toBe(5);
  });

  it.each([
    [
      'the cloud text where it came back, else the recognised one',
      [
        ['tell me', 'Tell me.'],
        ['a bout', null],
      ],
      'Tell me. a bout',
    ],
    [
      'an utterance only the cloud heard counts',
      [
        ['', 'Hello.'],
        ['there', null],
      ],
      'Hello. there',
    ],
    [
      'an utterance nobody heard leaves no gap',
      [
        ['one', null],
        ['', null],
        ['two', 'Two.'],
      ],
      'one Two.',
    ],
  ])('the utterances read as %s', (_label, list, text) => {
    const spoken = (list as [string, string | null][]).map(([offline, refined]) => ({ offline, refined }));
    expect(utteranceText(spoken)).toBe(text);
    expect(livePreview(spoken, 'and')).toEqual({ text, interim: 'and' });
  });

  it('with an OpenAI key each utterance is sent once as it ends, and the model gets the cloud texts joined', async () => {
    whisperAvailable.set(true);
    vi.mocked(stopAudioRecording).mockResolvedValue(null);
    let second: (text: string) => void = () => {};
    vi.mocked(transcribeAudio).mockImplementation((audio) => {
      if (audio === 'A1') return Promise.resolve(' Tell me about ');
      if (audio === 'A2') return new Promise((r) => (second = r));
      return Promise.reject(new Error('Request failed: 500'));
    });
    await startDictation();
    expect(recogniser.record).toBe(true);
    recogniser.onResult('tell me', false, 1);
    recogniser.onResult('tell me a bout', true, 1);
    recogniser.onAudio!(1, 'A1');
    recogniser.onResult('a time', true, 2);
    recogniser.onAudio!(2, 'A2');
    recogniser.onResult('you led', true, 3);
    recogniser.onResult('a', false, 3);
    await vi.waitFor(() => expect(get(utterances)[0]?.refined).toBe('Tell me about'));
    // The cloud's text for the first, the recogniser's where the cloud has not answered yet.
    expect(livePreview(get(utterances), get(interimTranscript))).toEqual({ text: 'Tell me about a time you led', interim: 'a' });

    // The last utterance is handed over while the recogniser stops; its transcription fails.
    vi.mocked(stopSpeechRecognition).mockImplementationOnce(async () => {
      recogniser.onResult('a team', true, 3);
      recogniser.onAudio!(3, 'A3');
    });
    const stopped = stopDictation();
    await vi.waitFor(() => expect(transcribeAudio).toHaveBeenCalledTimes(3));
    await vi.waitFor(() => expect(get(isRefiningTranscript)).toBe(true));
    expect(answerQuestion).not.toHaveBeenCalled();
    second('A time.');
    await stopped;
    expect(vi.mocked(transcribeAudio).mock.calls).toEqual([['A1'], ['A2'], ['A3']]);
    expect(answerQuestion).toHaveBeenCalledWith('Tell me about A time. you led a team', null);
    expect(get(messages).map((m) => m.content)).toEqual(['[Voice] tell me a bout a time you led a team']);
    expect(get(isRefiningTranscript)).toBe(false);
    expect(get(utterances)).toEqual([]);
  });

  it('stands back while a mock interview answer is dictated', async () => {
    answerDictating.set(true);
    await startDictation();
    answerDictating.set(false);
    expect(startSpeechRecognition).not.toHaveBeenCalled();
    expect(get(isRecording)).toBe(false);
  });

  it('stopping before anything was recognised sends nothing and turns auto-resume off', async () => {
    autoContinue.set(true);
    await dictate();
    await stopDictation();
    expect(get(messages)).toEqual([]);
    expect(answerQuestion).not.toHaveBeenCalled();
    expect(get(autoContinue)).toBe(false);
    expect(cancelAudioRecording).toHaveBeenCalled();
  });

  it('without an OpenAI key records nothing and sends the recognised text with the attached capture', async () => {
    capturedImage.set('PNG');
    await dictate('Tell me about', 'a team');
    expect(recogniser.record).toBe(false);
    expect(startAudioRecording).not.toHaveBeenCalled();
    vi.mocked(stopAudioRecording).mockResolvedValue(null);
    await stopDictation();
    expect(get(messages).map((m) => [m.content, m.screenshot])).toEqual([['[Voice] Tell me about a team', 'PNG']]);
    expect(get(capturedImage)).toBeNull();
    expect(transcribeAudio).not.toHaveBeenCalled();
    expect(answerQuestion).toHaveBeenCalledWith('Tell me about a team', 'PNG');
    expect(get(autoContinue)).toBe(true);
  });

  it.each([
    ['the cloud text', async () => '  Tell me about a time you led a team. ', 'Tell me about a time you led a team.'],
    ['white space', async () => ' \n ', 'tell me a bout'],
    ['a failure', async () => Promise.reject(new Error('Request failed: 500')), 'tell me a bout'],
  ])(
    'a recorder that keeps the whole recording sends it once: the model gets %s (else the recognised text)',
    async (_name, reply, sent) => {
      whisperAvailable.set(true);
      vi.mocked(transcribeAudio).mockImplementation(reply);
      await dictate('tell me a bout');
      expect(recogniser.record).toBe(true);
      await stopDictation();
      expect(transcribeAudio).toHaveBeenCalledWith(AUDIO);
      expect(answerQuestion).toHaveBeenCalledWith(sent, null);
      expect(get(messages).map((m) => m.content)).toEqual(['[Voice] tell me a bout']);
      expect(get(isRefiningTranscript)).toBe(false);
    },
  );

  it('while an answer streams the question stays without an answer', async () => {
    await dictate('next question');
    isStreaming.set(true);
    await stopDictation();
    expect(get(messages).map((m) => m.content)).toEqual(['[Voice] next question']);
    expect(answerQuestion).not.toHaveBeenCalled();
  });

  it('an error ends the dictation, keeps its code and cancels the recording', async () => {
    await dictate('half');
    recogniser.onError('audio-capture');
    expect(get(speechError)).toBe('audio-capture');
    expect(get(isRecording)).toBe(false);
    expect(cancelAudioRecording).toHaveBeenCalled();
    // The end that follows an error sends nothing.
    recogniser.onEnd();
    await Promise.resolve();
    expect(answerQuestion).not.toHaveBeenCalled();
  });

  it('recognition that ends by itself sends what was heard', async () => {
    await dictate('what is a linked list');
    recogniser.onEnd();
    await vi.waitFor(() => expect(answerQuestion).toHaveBeenCalledWith('what is a linked list', null));
    expect(get(isRecording)).toBe(false);
  });

  it.each([
    ['a resumed dictation that hears nothing ends quietly', true, 'no-speech', null],
    ['a dictation the user started shows the silence', false, 'no-speech', 'no-speech'],
    ['a resumed dictation shows any other error', true, 'audio-capture', 'audio-capture'],
  ])('%s', async (_label, resumed, code, shown) => {
    vi.useFakeTimers();
    if (resumed) {
      await dictate('first');
      await stopDictation();
      await vi.advanceTimersByTimeAsync(AUTO_CONTINUE_DELAY_MS);
    } else {
      await startDictation();
    }
    expect(get(isRecording)).toBe(true);
    recogniser.onError(code);
    expect(get(speechError)).toBe(shown);
    expect(get(isRecording)).toBe(false);
    expect(cancelAudioRecording).toHaveBeenCalled();
    if (shown === null) {
      // Idle: nothing resumes again by itself.
      expect(get(autoContinue)).toBe(false);
      recogniser.onEnd();
      await vi.advanceTimersByTimeAsync(AUTO_CONTINUE_DELAY_MS * 2);
      expect(startSpeechRecognition).toHaveBeenCalledTimes(2);
    }
  });

  it('resumes 600 ms after the answer, unless the user has started a dictation meanwhile', async () => {
    vi.useFakeTimers();
    await dictate('first');
    await stopDictation();
    expect(startSpeechRecognition).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(AUTO_CONTINUE_DELAY_MS);
    expect(startSpeechRecognition).toHaveBeenCalledTimes(2);
    expect(get(isRecording)).toBe(true);

    recogniser.onResult('second', true);
    await stopDictation();
    await startDictation(); // the user is quicker than the timer
    expect(startSpeechRecognition).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(AUTO_CONTINUE_DELAY_MS * 2);
    expect(startSpeechRecognition).toHaveBeenCalledTimes(3);
  });
});
