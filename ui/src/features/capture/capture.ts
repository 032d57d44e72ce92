// The capture controls' two actions: capture and have the screen analysed at
// once, or capture and attach the picture to the next question.

import { get } from 'svelte/store';
import { errorDetail, streamAnswer } from '../../lib/stream';
import { ask } from '../../app/ask';
import { captureScreenImage, clearCapturedImage } from '../../app/capture';
import { addMessage, isStreaming, openAnswer, type ChatHooks } from '../../app/chat';

export const CAPTURE_MESSAGE = '[Screen Capture] Analyze this screenshot';
export const CAPTURE_PROMPT =
  'Analyze this screen capture. If it contains a coding problem, provide a complete solution with explanation. If it contains an interview question, provide a clear, concise answer. If it contains technical content, explain it clearly.';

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
  await streamAnswer(
    (onToken) => ask({ prompt: CAPTURE_PROMPT, screenshot: image, imageRequired: true, feature: 'chat', onToken, signal: target.signal }),
    target,
  );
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
