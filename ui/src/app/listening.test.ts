import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../platform/bridge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../platform/bridge')>();
  return { ...actual, invoke: vi.fn() };
});
vi.mock('../platform/listening', () => ({ onListening: vi.fn(), startListening: vi.fn(), stopListening: vi.fn() }));

import { invoke, type Channel } from '../platform/bridge';
import { onListening, startListening, stopListening, type ListenEvents, type ListenUtterance } from '../platform/listening';
import { clearMessages, isStreaming, messages } from './chat';
import {
  answerLastQuestion,
  autoAnswer,
  callAudioError,
  lastQuestion,
  listeningState,
  startLiveListening,
  stopLiveListening,
  transcriptLines,
  transcriptText,
} from './listening';
import { defaultSettings, settings, whisperAvailable } from './settings';

const invokeMock = vi.mocked(invoke);
let events: ListenEvents;
// Each "send_message" waits until the test ends it with `finishSend(i)`.
let sends: { args: Record<string, unknown>; finish: () => void }[];

const SESSION = 7;
const settle = () => new Promise((r) => setTimeout(r, 0));

function utter(id: number, channel: 'interviewer' | 'user', text: string, phase: ListenUtterance['phase'] = 'final'): void {
  events.utterance({ session: SESSION, channel, id, phase, text, confidence: 0.5, startedMs: 0, endedMs: 0 });
}

function ask(id: number, text: string, supersedes = 0): void {
  events.question({ session: SESSION, id, text, supersedes });
}

beforeEach(async () => {
  await stopLiveListening();
  clearMessages();
  isStreaming.set(false);
  settings.set({ ...defaultSettings(), anthropicKey: 'sk-ant', endSilenceMs: 900, transcribeUser: false });
  whisperAvailable.set(false);
  sends = [];
  invokeMock.mockReset();
  invokeMock.mockImplementation(async (name, args) => {
    if (name === 'load_settings') return null;
    if (name === 'transcribe_audio') return ' Tell me about your last project ';
    const a = args as Record<string, unknown>;
    return new Promise((resolve) => {
      sends.push({
        args: a,
        finish: () => {
          (a.onToken as Channel<string>).onmessage('An answer.');
          resolve('An answer.');
        },
      });
    });
  });
  vi.mocked(onListening).mockImplementation(async (handlers) => {
    events = handlers;
    return () => {};
  });
  vi.mocked(startListening).mockResolvedValue(SESSION);
  vi.mocked(stopListening).mockResolvedValue();
  await startLiveListening();
});

describe('a listening session', () => {
  it('starts with the saved choices and stops on request', async () => {
    expect(startListening).toHaveBeenCalledWith({
      callSource: undefined,
      microphone: undefined,
      transcribeUser: false,
      endSilenceMs: 900,
      audio: false,
    });
    expect(get(listeningState)).toBe('on');
    await stopLiveListening();
    expect(stopListening).toHaveBeenCalledWith(SESSION);
    expect(get(listeningState)).toBe('off');
  });

  it('shows both speakers, interim text until the final one, and nothing of other sessions', () => {
    utter(1, 'interviewer', 'tell me', 'speaking');
    utter(2, 'user', 'okay');
    events.utterance({ session: 99, channel: 'user', id: 3, phase: 'final', text: 'stale', confidence: 0, startedMs: 0, endedMs: 0 });
    expect(get(transcriptLines)).toEqual([
      { id: 1, speaker: 'interviewer', text: 'tell me', interim: true },
      { id: 2, speaker: 'user', text: 'okay', interim: false },
    ]);
    utter(1, 'interviewer', 'tell me about it');
    expect(transcriptText()).toBe('Interviewer: tell me about it\nYou: okay');
    // An utterance in which nothing was recognised leaves no line.
    utter(2, 'user', '');
    expect(get(transcriptLines).map((l) => l.id)).toEqual([1]);
  });

  it('answers a question at once with the transcript before it as history, and the next with the first', async () => {
    utter(1, 'user', 'Hello there');
    utter(2, 'interviewer', 'why do you want this job');
    ask(1, 'why do you want this job');
    await settle();
    expect(sends).toHaveLength(1);
    expect(sends[0].args).toMatchObject({ message: 'why do you want this job', history: [{ role: 'user', content: 'You: Hello there' }] });
    sends[0].finish();
    await settle();
    utter(3, 'interviewer', 'what is your biggest weakness');
    ask(2, 'what is your biggest weakness');
    await settle();
    expect(sends[1].args.history).toEqual([
      { role: 'user', content: 'You: Hello there\nInterviewer: why do you want this job' },
      { role: 'assistant', content: 'An answer.' },
    ]);
    expect(get(messages).map((m) => m.content)).toEqual([
      '[Interviewer] why do you want this job',
      'An answer.',
      '[Interviewer] what is your biggest weakness',
      '',
    ]);
  });

  it('drops the started answer of a question the interviewer went on with', async () => {
    utter(1, 'interviewer', 'tell me about');
    ask(1, 'tell me about a time');
    await settle();
    utter(2, 'interviewer', 'you failed');
    ask(2, 'tell me about a time you failed', 1);
    await settle();
    sends[0].finish();
    sends[1].finish();
    await settle();
    expect(get(messages).map((m) => m.content)).toEqual(['[Interviewer] tell me about a time you failed', 'An answer.']);
    expect(sends[1].args).not.toHaveProperty('history');
    expect(get(isStreaming)).toBe(false);
  });

  it('with Auto-answer off waits for "Answer"', async () => {
    autoAnswer.set(false);
    ask(1, 'why should we hire you');
    await settle();
    expect(sends).toHaveLength(0);
    expect(get(lastQuestion)).toEqual({ id: 1, text: 'why should we hire you', answered: false });
    void answerLastQuestion();
    await settle();
    expect(sends).toHaveLength(1);
    expect(get(lastQuestion)?.answered).toBe(true);
  });

  it('reports call audio it cannot hear until it hears it again', () => {
    const message = "Corvane cannot hear the call's audio: no sound server answers";
    events.status({ session: SESSION, channel: 'interviewer', state: 'failed', source: '', error: 'call-audio', message });
    expect(get(callAudioError)).toBe(message);
    events.status({ session: SESSION, channel: 'interviewer', state: 'listening', source: 'sink.monitor' });
    expect(get(callAudioError)).toBeNull();
  });

  it('replaces an utterance with its cloud transcription, sent once', async () => {
    utter(4, 'interviewer', 'tell me a bout yore last prod jerk');
    events.audio({ session: SESSION, channel: 'interviewer', utterance: 4, audio: 'T2dnUw==' });
    await settle();
    utter(4, 'interviewer', 'tell me a bout yore last prod jerk');
    expect(get(transcriptLines)[0]).toMatchObject({ text: 'Tell me about your last project', interim: false });
    expect(invokeMock.mock.calls.filter(([name]) => name === 'transcribe_audio')).toEqual([
      ['transcribe_audio', { audioBase64: 'T2dnUw==' }],
    ]);
  });

  it('starts a new transcript with a new chat', () => {
    utter(1, 'user', 'hello');
    clearMessages();
    messages.set([]);
    expect(get(transcriptLines)).toEqual([]);
  });
});
