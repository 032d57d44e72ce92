import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/speech', () => ({
  startSpeechRecognition: vi.fn(),
  stopSpeechRecognition: vi.fn(),
  startAudioRecording: vi.fn(),
  stopAudioRecording: vi.fn(),
  cancelAudioRecording: vi.fn(),
  recordingSoFar: vi.fn(),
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
import {
  AUTO_CONTINUE_DELAY_MS,
  LIVE_REFINE_MS,
  autoContinue,
  livePreview,
  refinedTranscript,
  refinedWords,
  startDictation,
  stopDictation,
} from './dictation';
import {
  cancelAudioRecording,
  recordingSoFar,
  startAudioRecording,
  startSpeechRecognition,
  stopAudioRecording,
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

let recogniser: { onResult: OnResult; onError: OnError; onEnd: OnEnd; record: boolean };

beforeEach(() => {
  vi.mocked(startSpeechRecognition).mockImplementation(async (onResult, onError, onEnd, record = false) => {
    recogniser = { onResult, onError, onEnd, record };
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
    ['before the cloud answers: transcript, then interim', '', 0, 'tell me about', 'a time', 'tell me about', 'a time'],
    ['the cloud text in place of the words it covers', 'Tell me about', 3, 'tell me about', '', 'Tell me about', ''],
    ['words finalised since follow it', 'Tell me about', 3, 'tell me about a time', 'you led', 'Tell me about a time', 'you led'],
    ['interim words it covered are not repeated', 'Tell me about a', 4, 'tell me about', 'a time', 'Tell me about a', 'time'],
    ['nor once they are final', 'Tell me about a', 4, 'tell me about a', '', 'Tell me about a', ''],
  ])('the live preview: %s', (_label, refined, covered, final, interim, text, shownInterim) => {
    expect(livePreview(refined, covered, final, interim)).toEqual({ text, interim: shownInterim });
  });

  it('while the cloud transcribes, the words heard since stay in the preview', async () => {
    vi.useFakeTimers();
    whisperAvailable.set(true);
    vi.mocked(recordingSoFar).mockResolvedValue(AUDIO);
    let answer: (text: string) => void = () => {};
    vi.mocked(transcribeAudio).mockImplementation(() => new Promise((r) => (answer = r)));
    await dictate('tell me about');
    recogniser.onResult('a', false);
    await vi.advanceTimersByTimeAsync(LIVE_REFINE_MS);
    expect(transcribeAudio).toHaveBeenCalledWith(AUDIO);
    recogniser.onResult('a time', true);
    recogniser.onResult('you', false);
    answer('Tell me about a');
    await vi.advanceTimersByTimeAsync(0);
    expect(livePreview(get(refinedTranscript), get(refinedWords), get(transcript), get(interimTranscript))).toEqual({
      text: 'Tell me about a time',
      interim: 'you',
    });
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
  ])('with an OpenAI key the model gets %s (else the recognised text); the chat shows the recognised text', async (_name, reply, sent) => {
    whisperAvailable.set(true);
    vi.mocked(transcribeAudio).mockImplementation(reply);
    await dictate('tell me a bout');
    expect(recogniser.record).toBe(true);
    await stopDictation();
    expect(transcribeAudio).toHaveBeenCalledWith(AUDIO);
    expect(answerQuestion).toHaveBeenCalledWith(sent, null);
    expect(get(messages).map((m) => m.content)).toEqual(['[Voice] tell me a bout']);
    expect(get(isRefiningTranscript)).toBe(false);
  });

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
