// What the interview chat does with a question, a screen capture or a
// translation request. The views only collect input and keep the list scrolled.

import { get } from 'svelte/store';
import { sendMessage } from '../../lib/ai';
import { errorDetail, streamAnswer, type StreamTarget } from '../../lib/stream';
import { askAccountRelay, getSession } from '../account/account';
import { capturedImage, captureScreenImage, clearCapturedImage } from '../capture/capture';
import { resumeText } from '../documents/store';
import { hasOwnKey, settings } from '../settings/settings';
import { addMessage, isStreaming, updateLastAssistant, type ChatMessage } from './store';

export const SCREENSHOT_QUESTION = 'Analyze this screenshot';
export const CAPTURE_MESSAGE = '[Screen Capture] Analyze this screenshot';
export const CAPTURE_PROMPT =
  'Analyze this screen capture. If it contains a coding problem, provide a complete solution with explanation. If it contains an interview question, provide a clear, concise answer. If it contains technical content, explain it clearly.';
export const NO_KEYS_NOTICE =
  'Sign in to your Corvane account in Settings, or add your own API key in Settings to get answers.';
export const RELAY_BASE_PROMPT =
  'You are Corvane, an expert AI interview coach. Help the user prepare for job interviews. Be concise, practical, and encouraging.';

export const TRANSLATE_LANGUAGES = ['Python', 'JavaScript', 'TypeScript', 'Java', 'C++', 'Go', 'Rust', 'C#'] as const;

export interface ChatHooks {
  /** Keeps the message list scrolled to its end once the view has updated. */
  scroll?: () => void;
}

export function relaySystemPrompt(resume: string | null): string {
  return resume ? `${RELAY_BASE_PROMPT}\n\nUser's resume:\n${resume}` : RELAY_BASE_PROMPT;
}

const FENCED_BLOCK = /```[\s\S]*?```/g;

export function hasCodeBlock(text: string): boolean {
  return /```[\s\S]*?```/.test(text);
}

/** The answer's fenced code blocks, each with its fences. */
export function codeBlocks(text: string): string[] {
  return text.match(FENCED_BLOCK) ?? [];
}

/**
 * The core answers each question on its own, so the code to rewrite travels
 * with the request.
 */
export function translatePrompt(language: string, answer: string): string {
  const prompt =
    `Please rewrite the code in your previous response using ${language}. ` +
    `Keep the same logic and approach but adapt to ${language} idioms and best practices. ` +
    'Only output the code with a brief explanation.';
  const blocks = codeBlocks(answer);
  return blocks.length ? `${prompt}\n\n${blocks.join('\n\n')}` : prompt;
}

/** Adds the empty answer the stream fills and marks the chat busy at once. */
function openAnswer(fallback: string, hooks: ChatHooks): StreamTarget {
  addMessage('assistant', '');
  isStreaming.set(true);
  return {
    busy: isStreaming,
    show: (text) => updateLastAssistant(text),
    fail: (text) => updateLastAssistant(text, true),
    fallback,
    afterShow: hooks.scroll,
  };
}

/** Whether the send button and Enter may send now. */
export function canSend(input: string, image: string | null, streaming: boolean): boolean {
  return !streaming && (input.trim() !== '' || !!image);
}

/**
 * Sends a typed question (with the attached capture, if any). Returns false
 * when there was nothing to send; `clearInput` runs only when it sends.
 */
export async function sendQuestion(input: string, hooks: ChatHooks & { clearInput?: () => void } = {}): Promise<boolean> {
  const text = input.trim();
  const image = get(capturedImage);
  if ((!text && !image) || get(isStreaming)) return false;
  const question = text || SCREENSHOT_QUESTION;

  hooks.clearInput?.();
  addMessage('user', question, image);
  clearCapturedImage();
  await answerQuestion(question, image, hooks);
  return true;
}

/**
 * Streams the answer to a question whose user message is already in the chat:
 * with the user's own key, else through the signed-in account's relay (text
 * only), else the notice that no key is set.
 */
export async function answerQuestion(question: string, image: string | null, hooks: ChatHooks = {}): Promise<void> {
  const target = openAnswer('Failed to get response', hooks);
  try {
    if (hasOwnKey(get(settings))) {
      await streamAnswer((onToken) => sendMessage(question, image, onToken), target);
      return;
    }
    const session = await getSession();
    const token = session?.access_token;
    if (!token) {
      updateLastAssistant(NO_KEYS_NOTICE);
      return;
    }
    // The relay takes text only; an attached capture is not sent on this path.
    const system = relaySystemPrompt(get(resumeText));
    await streamAnswer((onToken) => askAccountRelay(question, system, onToken, token, { feature: 'chat' }), target);
  } finally {
    isStreaming.set(false);
    hooks.scroll?.();
  }
}

/**
 * Captures the screen and asks for an analysis at once; while another answer
 * streams the capture is only attached. Resolves to the capture's error text,
 * or null when the capture succeeded.
 */
export async function captureAndAnalyze(hooks: ChatHooks = {}): Promise<string | null> {
  let image: string;
  try {
    image = await captureScreenImage();
  } catch (e) {
    console.error('Capture error:', e);
    return errorDetail(e, 'Capture failed');
  }
  if (get(isStreaming)) return null;

  addMessage('user', CAPTURE_MESSAGE, image);
  const target = openAnswer('Failed to analyze screenshot', hooks);
  clearCapturedImage();
  await streamAnswer((onToken) => sendMessage(CAPTURE_PROMPT, image, onToken), target);
  hooks.scroll?.();
  return null;
}

/** Captures the screen and attaches it to the next question. Resolves to the error text or null. */
export async function captureOnly(): Promise<string | null> {
  try {
    await captureScreenImage();
    return null;
  } catch (e) {
    return errorDetail(e, 'Capture failed');
  }
}

/** Asks for the answer's code again in another language. Does nothing while an answer streams. */
export async function translateCode(message: ChatMessage, language: string, hooks: ChatHooks = {}): Promise<boolean> {
  if (get(isStreaming)) return false;
  addMessage('user', `Convert code to ${language}`);
  const target = openAnswer('Failed to translate', hooks);
  await streamAnswer((onToken) => sendMessage(translatePrompt(language, message.content), null, onToken), target);
  hooks.scroll?.();
  return true;
}
