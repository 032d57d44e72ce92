import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../platform/bridge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../platform/bridge')>();
  return { ...actual, invoke: vi.fn() };
});

import { invoke } from '../platform/bridge';
import {
  applySyncedSettings,
  defaultSettings,
  loadSettings,
  onSettingsSaved,
  saveSettings,
  selectModel,
  settings,
  whisperAvailable,
} from './settings';

const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  invokeMock.mockReset();
  settings.set(defaultSettings());
  whisperAvailable.set(false);
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('settings', () => {
  it('lays a record without hotkeys over the defaults', async () => {
    invokeMock.mockResolvedValueOnce({ anthropicKey: 'sk-ant-1', openaiKey: 'sk-2', selectedModel: 'gpt53' } as never);
    await loadSettings();
    expect(invokeMock).toHaveBeenCalledWith('load_settings');
    expect(get(settings)).toEqual({ ...defaultSettings(), anthropicKey: 'sk-ant-1', openaiKey: 'sk-2', selectedModel: 'gpt53' });
    expect(get(whisperAvailable)).toBe(true);
  });

  it('takes returned hotkeys as a whole', async () => {
    const hotkeys = { toggleOverlay: 'Ctrl+1', captureScreen: 'Ctrl+2', toggleMic: 'Ctrl+3', toggleListening: 'Ctrl+4' };
    invokeMock.mockResolvedValueOnce({ ...defaultSettings(), hotkeys });
    await loadSettings();
    expect(get(settings).hotkeys).toEqual(hotkeys);
    expect(get(whisperAvailable)).toBe(false);
  });

  it('keeps the current values when loading fails or returns nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    settings.update((s) => ({ ...s, geminiKey: 'AIza-local' }));
    invokeMock.mockRejectedValueOnce(new Error('Failed to open store: denied'));
    await loadSettings();
    invokeMock.mockResolvedValueOnce(null);
    await loadSettings();
    expect(get(settings)).toEqual({ ...defaultSettings(), geminiKey: 'AIza-local' });
    expect(error).toHaveBeenCalledWith('Using default settings:', expect.any(Error));
  });

  it('saves the whole record and then follows its OpenAI key', async () => {
    settings.update((s) => ({ ...s, openaiKey: 'sk-x', selectedModel: 'gemini-flash' }));
    invokeMock.mockResolvedValueOnce(null);
    await saveSettings();
    expect(invokeMock).toHaveBeenCalledWith('save_settings', { settings: get(settings) });
    expect(get(whisperAvailable)).toBe(true);
  });

  it('passes a failed save on to the caller unchanged', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new Error('Failed to save store: disk full');
    settings.update((s) => ({ ...s, openaiKey: 'sk-x' }));
    invokeMock.mockRejectedValueOnce(failure);
    await expect(saveSettings()).rejects.toBe(failure);
    expect(error).toHaveBeenCalledWith('Failed to save settings:', failure);
    expect(get(whisperAvailable)).toBe(false);
  });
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

describe('choosing a model', () => {
  it('saves the choice at once over what the core holds, leaving other edits unsaved', async () => {
    const stored = { ...defaultSettings(), anthropicKey: 'sk-ant-1' };
    invokeMock.mockResolvedValueOnce(stored);
    await loadSettings();
    settings.update((s) => ({ ...s, geminiKey: 'AIza-typed-not-saved' }));
    invokeMock.mockResolvedValueOnce(null);
    await selectModel('gpt53');
    expect(invokeMock).toHaveBeenLastCalledWith('save_settings', { settings: { ...stored, selectedModel: 'gpt53' } });
    expect(get(settings)).toMatchObject({ selectedModel: 'gpt53', geminiKey: 'AIza-typed-not-saved' });
  });

  it('saves quick successive choices in the order they were made', async () => {
    invokeMock.mockResolvedValueOnce(null);
    await loadSettings();
    const saved: string[] = [];
    let finishFirst = () => {};
    invokeMock.mockImplementationOnce(async (_name, args) => {
      await new Promise<void>((r) => (finishFirst = r));
      saved.push((args as { settings: { selectedModel: string } }).settings.selectedModel);
      return null as never;
    });
    invokeMock.mockImplementationOnce(async (_name, args) => {
      saved.push((args as { settings: { selectedModel: string } }).settings.selectedModel);
      return null as never;
    });
    const first = selectModel('claude-opus');
    const second = selectModel('gemini-flash');
    await Promise.resolve();
    finishFirst();
    await Promise.all([first, second]);
    expect(saved).toEqual(['claude-opus', 'gemini-flash']);
  });

  it('keeps a choice the core refused for the next "Save Settings"', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    invokeMock.mockRejectedValueOnce(new Error('Failed to save store: disk full'));
    await selectModel('claude-haiku');
    expect(error).toHaveBeenCalledWith('Failed to save the model choice:', expect.any(Error));
    invokeMock.mockResolvedValueOnce(null);
    await saveSettings();
    expect(invokeMock).toHaveBeenLastCalledWith('save_settings', { settings: { ...defaultSettings(), selectedModel: 'claude-haiku' } });
  });
});
