// What the interview chat does with a typed question or a translation request.
// The views only collect input and keep the list scrolled.

import { get } from 'svelte/store';
import { streamAnswer } from '../../lib/stream';
import { ask } from '../../app/ask';
import { capturedImage, clearCapturedImage } from '../../app/capture';
import { addMessage, answerQuestion, isStreaming, openAnswer, type ChatHooks, type ChatMessage } from '../../app/chat';

export const SCREENSHOT_QUESTION = 'Analyze this screenshot';

export const TRANSLATE_LANGUAGES = ['Python', 'JavaScript', 'TypeScript', 'Java', 'C++', 'Go', 'Rust', 'C#'] as const;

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

/** Asks for the answer's code again in another language. Does nothing while an answer streams. */
export async function translateCode(message: ChatMessage, language: string, hooks: ChatHooks = {}): Promise<boolean> {
  if (get(isStreaming)) return false;
  addMessage('user', `Convert code to ${language}`);
  const target = openAnswer('Failed to translate', hooks);
  await streamAnswer(
    (onToken) => ask({ prompt: translatePrompt(language, message.content), feature: 'chat', onToken, signal: target.signal }),
    target,
  );
  hooks.scroll?.();
  return true;
}
