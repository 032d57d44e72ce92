import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../platform/bridge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../platform/bridge')>();
  return { ...actual, invoke: vi.fn() };
});
vi.mock('../../app/account', () => ({ getSession: vi.fn() }));
vi.mock('../../app/relay', () => ({ askAccountRelay: vi.fn() }));

import type { Session } from '@supabase/supabase-js';
import { invoke } from '../../platform/bridge';
import { getSession } from '../../app/account';
import { RELAY_NO_IMAGE } from '../../app/ask';
import { capturedImage } from '../../app/capture';
import { clearMessages, isStreaming, messages } from '../../app/chat';
import { askAccountRelay } from '../../app/relay';
import { defaultSettings, settings } from '../../app/settings';
import { answerLikeTheCore, TEST_IMAGE as IMAGE } from '../../lib/testing/fakes';
import { CAPTURE_MESSAGE, CAPTURE_PROMPT, captureAndAnalyze, captureOnly } from './capture';

const invokeMock = vi.mocked(invoke);
const fakeCore = (options?: Parameters<typeof answerLikeTheCore>[1]) => answerLikeTheCore(invokeMock, options);
const sendCalls = () =>
  invokeMock.mock.calls.filter(([name]) => name === 'send_message').map(([, args]) => args as Record<string, unknown>);
const contents = () => get(messages).map((m) => [m.role, m.content]);

beforeEach(() => {
  invokeMock.mockReset();
  clearMessages();
  capturedImage.set(null);
  isStreaming.set(false);
  settings.set({ ...defaultSettings(), anthropicKey: 'sk-ant-test' });
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('capture and analyse', () => {
  it('sends the capture for analysis at once', async () => {
    fakeCore({ fragments: ['Two ', 'pointers.'] });
    expect(await captureAndAnalyze()).toBeNull();
    expect(get(messages)[0]).toMatchObject({ role: 'user', content: CAPTURE_MESSAGE, screenshot: IMAGE });
    expect(contents()[1]).toEqual(['assistant', 'Two pointers.']);
    expect(sendCalls()[0]).toMatchObject({ message: CAPTURE_PROMPT, screenshot: IMAGE });
    expect(get(capturedImage)).toBeNull();
    expect(get(isStreaming)).toBe(false);
  });

  it('only attaches the capture while another answer streams', async () => {
    fakeCore();
    isStreaming.set(true);
    expect(await captureAndAnalyze()).toBeNull();
    expect(get(messages)).toEqual([]);
    expect(sendCalls()).toEqual([]);
    expect(get(capturedImage)).toBe(IMAGE);
    expect(get(isStreaming)).toBe(true);
  });

  it('reports a failed analysis with its fallback', async () => {
    fakeCore({ fragments: [], failure: '' });
    await captureAndAnalyze();
    expect(contents()[1]).toEqual(['assistant', 'Error: Failed to analyze screenshot']);
  });

  it.each([
    ['its text', new Error('No monitors found'), 'No monitors found'],
    ['no text', new Error(''), 'Capture failed'],
  ])('a failed capture returns %s and adds nothing', async (_label, failure, expected) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeCore({ capture: failure });
    expect(await captureAndAnalyze()).toBe(expected);
    expect(get(messages)).toEqual([]);
    expect(error).toHaveBeenCalledWith('Capture error:', failure);
  });

  it('capture only attaches the image for the next question, or reports the failure', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeCore();
    expect(await captureOnly()).toBeNull();
    expect(get(capturedImage)).toBe(IMAGE);
    expect(get(messages)).toEqual([]);
    fakeCore({ capture: new Error('Screen capture is not available') });
    expect(await captureOnly()).toBe('Screen capture is not available');
  });

  it('the relay is not asked for an analysis: it cannot see the screenshot', async () => {
    settings.set(defaultSettings());
    vi.mocked(getSession).mockResolvedValue({ access_token: 'user-jwt' } as Session);
    fakeCore();
    await captureAndAnalyze();
    expect(contents()[1]).toEqual(['assistant', `Error: ${RELAY_NO_IMAGE}`]);
    expect(askAccountRelay).not.toHaveBeenCalled();
    expect(sendCalls()).toEqual([]);
  });
});
