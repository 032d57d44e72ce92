import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../platform/bridge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../platform/bridge')>();
  return { ...actual, invoke: vi.fn() };
});

import { invoke } from '../platform/bridge';
import {
  applySyncedSettings,
  coreSettings,
  defaultSettings,
  hasOwnKey,
  loadSettings,
  onSettingsSaved,
  saveSettings,
  selectLocalModel,
  selectModel,
  settings,
  unsavedChanges,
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
    await expect((await saveSettings()).followUps).resolves.toEqual([]);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(logged).toHaveBeenCalledWith('Supabase sync skipped:', new Error('offline'));
    stop();
    await (
      await saveSettings()
    ).followUps;
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("settles on the core's answer while the push runs on, and hands on what the push said", async () => {
    let finishPush = (_line: string) => {};
    const stop = onSettingsSaved(() => new Promise<string>((r) => (finishPush = r)));
    invokeMock.mockResolvedValue(undefined as never);
    const { followUps } = await saveSettings();
    let lines: string[] | null = null;
    void followUps.then((l) => (lines = l));
    await Promise.resolve();
    expect(lines).toBeNull();
    finishPush('Synced to your Corvane account.');
    await expect(followUps).resolves.toEqual(['Synced to your Corvane account.']);
    stop();
  });

  it('tells the account of a model choice with the record the core now holds, not of a refused one', async () => {
    invokeMock.mockResolvedValueOnce({ ...defaultSettings(), anthropicKey: 'sk-ant-saved' } as never);
    await loadSettings();
    settings.update((s) => ({ ...s, anthropicKey: 'sk-ant-typed-not-saved' }));
    const heard = vi.fn();
    const stop = onSettingsSaved(heard);
    invokeMock.mockResolvedValueOnce(null);
    await selectModel('gemini-pro');
    await vi.waitFor(() => expect(heard).toHaveBeenCalledTimes(1));
    expect(heard).toHaveBeenCalledWith({ ...defaultSettings(), anthropicKey: 'sk-ant-saved', selectedModel: 'gemini-pro' });

    vi.spyOn(console, 'error').mockImplementation(() => {});
    invokeMock.mockRejectedValueOnce(new Error('Failed to save store: disk full'));
    await selectModel('gpt53');
    await Promise.resolve();
    expect(heard).toHaveBeenCalledTimes(1);
    stop();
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

describe('unsaved changes', () => {
  it('are marked while a field differs from what the core holds, a model choice included', async () => {
    invokeMock.mockResolvedValueOnce({ ...defaultSettings(), geminiKey: 'AIza-saved' } as never);
    await loadSettings();
    expect(get(unsavedChanges)).toBe(false);

    settings.update((s) => ({ ...s, geminiKey: 'AIza-saved-2' }));
    expect(get(unsavedChanges)).toBe(true);
    settings.update((s) => ({ ...s, geminiKey: 'AIza-saved' }));
    expect(get(unsavedChanges)).toBe(false);

    // A model choice saves itself; an edit beside it stays unsaved.
    settings.update((s) => ({ ...s, localBaseUrl: 'http://192.168.1.20:8080/v1' }));
    invokeMock.mockResolvedValue(null);
    await selectModel('claude-opus');
    expect(get(unsavedChanges)).toBe(true);
    settings.update((s) => ({ ...s, hotkeys: { ...s.hotkeys, toggleMic: 'Ctrl+M' } }));
    await saveSettings();
    expect(get(unsavedChanges)).toBe(false);
    expect(get(coreSettings)).toEqual(get(settings));
  });
});

describe('the local model server', () => {
  it("counts as a provider of the user's own, and a transcription server makes voice transcription available", async () => {
    expect(hasOwnKey({ ...defaultSettings(), selectedModel: 'local' })).toBe(true);
    expect(hasOwnKey({ ...defaultSettings(), localModel: 'llama3.2' })).toBe(false);

    invokeMock.mockResolvedValueOnce({ ...defaultSettings(), transcriptionUrl: 'http://127.0.0.1:8000/v1/audio/transcriptions' } as never);
    await loadSettings();
    expect(get(whisperAvailable)).toBe(true);
    invokeMock.mockResolvedValueOnce({ ...defaultSettings(), transcriptionUrl: '   ' } as never);
    await loadSettings();
    expect(get(whisperAvailable)).toBe(false);
  });

  it('choosing it saves its server and model with it, and picking a listed model chooses it', async () => {
    invokeMock.mockResolvedValueOnce({ ...defaultSettings(), openaiKey: 'sk-saved' } as never);
    await loadSettings();
    settings.update((s) => ({ ...s, localBaseUrl: 'http://10.0.0.5:8080/v1', localKey: 'lk', openaiKey: 'sk-typed' }));
    invokeMock.mockResolvedValue(null);
    await selectLocalModel('qwen2.5:7b');
    expect(invokeMock).toHaveBeenLastCalledWith('save_settings', {
      settings: {
        ...defaultSettings(),
        openaiKey: 'sk-saved',
        selectedModel: 'local',
        localBaseUrl: 'http://10.0.0.5:8080/v1',
        localKey: 'lk',
        localModel: 'qwen2.5:7b',
      },
    });
    expect(get(settings)).toMatchObject({ selectedModel: 'local', localModel: 'qwen2.5:7b', openaiKey: 'sk-typed' });

    // A cloud model leaves typed local fields unsaved.
    settings.update((s) => ({ ...s, localModel: 'typed-by-hand' }));
    await selectModel('gpt53');
    expect(invokeMock).toHaveBeenLastCalledWith('save_settings', {
      settings: expect.objectContaining({ selectedModel: 'gpt53', localModel: 'qwen2.5:7b' }),
    });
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
