import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../platform/bridge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../platform/bridge')>();
  return { ...actual, invoke: vi.fn() };
});

import { invoke } from '../../platform/bridge';
import { applySyncedSettings, defaultSettings, loadSettings, onSettingsSaved, saveSettings, settings, whisperAvailable } from './settings';

const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  invokeMock.mockReset();
  settings.set(defaultSettings());
  whisperAvailable.set(false);
});

describe('what the account sees of the settings', () => {
  it('hears of a save only once the core has it, and a failing listener does not fail the save', async () => {
    const heard = vi.fn().mockRejectedValueOnce(new Error('offline'));
    const stop = onSettingsSaved(heard);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});

    invokeMock.mockRejectedValueOnce('Failed to write store');
    await expect(saveSettings()).rejects.toBe('Failed to write store');
    expect(heard).not.toHaveBeenCalled();

    invokeMock.mockResolvedValue(undefined as never);
    await expect(saveSettings()).resolves.toBeUndefined();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(logged).toHaveBeenCalledWith('Supabase sync skipped:', new Error('offline'));
    stop();
    await saveSettings();
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it('saves synced values over what the core holds, leaving unsaved edits unsaved', async () => {
    invokeMock.mockResolvedValueOnce({ ...defaultSettings(), geminiKey: 'AIza-saved' } as never);
    await loadSettings();
    settings.update((s) => ({ ...s, geminiKey: 'AIza-typed-not-saved' }));
    invokeMock.mockResolvedValue(undefined as never);

    await applySyncedSettings({ openaiKey: 'sk-synced', selectedModel: 'gpt53' });

    expect(invokeMock).toHaveBeenLastCalledWith('save_settings', {
      settings: { ...defaultSettings(), geminiKey: 'AIza-saved', openaiKey: 'sk-synced', selectedModel: 'gpt53' },
    });
    expect(get(settings)).toMatchObject({ geminiKey: 'AIza-typed-not-saved', openaiKey: 'sk-synced', selectedModel: 'gpt53' });
    expect(get(whisperAvailable)).toBe(true);
  });
});
