import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';

vi.mock('../../platform/bridge', () => ({ operate: vi.fn() }));

import { operate } from '../../platform/bridge';
import { localModels, refreshingModels, refreshLocalModels } from './localModels';

const operateMock = vi.mocked(operate);
const NOBODY = 'No model server answers at http://127.0.0.1:11434/v1. Start one (for example `ollama serve`) or check the address.';

describe("the local server's model list", () => {
  it('asks with the typed address and key, and shows the newest answer only', async () => {
    let answerFirst = (_v: string[]) => {};
    operateMock.mockImplementationOnce(() => new Promise((r) => (answerFirst = r as never)) as never);
    operateMock.mockResolvedValueOnce(['llama3.2:3b', 'qwen2.5vl:7b'] as never);
    const first = refreshLocalModels('http://10.0.0.5:8080/v1', 'sk-local');
    const second = refreshLocalModels('http://127.0.0.1:11434/v1', '');
    await second;
    expect(operateMock.mock.calls).toEqual([
      ['list_models', { baseUrl: 'http://10.0.0.5:8080/v1', key: 'sk-local' }],
      ['list_models', { baseUrl: 'http://127.0.0.1:11434/v1' }],
    ]);
    answerFirst(['from-the-old-address']);
    await first;
    expect(get(localModels)).toEqual({ baseUrl: 'http://127.0.0.1:11434/v1', models: ['llama3.2:3b', 'qwen2.5vl:7b'], error: null });
    expect(get(refreshingModels)).toBe(false);
  });

  it("shows the core's line when nobody answers, unless the refresh was a quiet one", async () => {
    operateMock.mockRejectedValue(new Error(NOBODY));
    await refreshLocalModels('http://127.0.0.1:11434/v1', '');
    expect(get(localModels)).toMatchObject({ models: [], error: NOBODY });
    await refreshLocalModels('http://127.0.0.1:11434/v1', '', { quiet: true });
    expect(get(localModels)).toMatchObject({ models: [], error: null });
  });
});
