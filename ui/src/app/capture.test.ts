import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../platform/bridge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../platform/bridge')>();
  return { ...actual, invoke: vi.fn() };
});

import { invoke } from '../platform/bridge';
import { capturedImage, captureScreenImage, isCapturing } from './capture';

const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  invokeMock.mockReset();
  capturedImage.set(null);
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('screen capture', () => {
  it('attaches the captured image and is busy only while capturing', async () => {
    let busyDuringCall: boolean | undefined;
    invokeMock.mockImplementationOnce(async () => {
      busyDuringCall = get(isCapturing);
      return 'iVBORw0KGgo=';
    });
    await expect(captureScreenImage()).resolves.toBe('iVBORw0KGgo=');
    expect(invokeMock).toHaveBeenCalledWith('capture_screen', { monitorIndex: 0 });
    expect(busyDuringCall).toBe(true);
    expect(get(isCapturing)).toBe(false);
    expect(get(capturedImage)).toBe('iVBORw0KGgo=');
  });

  it('logs and passes on a failed capture', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    invokeMock.mockRejectedValueOnce(new Error('No monitors found'));
    await expect(captureScreenImage()).rejects.toThrow('No monitors found');
    expect(error).toHaveBeenCalledWith('Failed to capture screen:', expect.any(Error));
    expect(get(isCapturing)).toBe(false);
    expect(get(capturedImage)).toBeNull();
  });
});
