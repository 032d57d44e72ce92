// The models a user can choose. `id` is the name the core's settings record
// stores in `selectedModel`; `provider` says whose API key the model needs. The
// six cloud models are fixed; `local` is whichever model the user's own server
// runs (the settings' `localModel`), so its name is made from that id.

import type { ModelId } from '../platform/records';

export type { ModelId };

export type ModelProvider = 'anthropic' | 'openai' | 'gemini' | 'local';

export interface ModelOption {
  id: ModelId;
  name: string;
  /** The name where room is short (the toolbar beside an open panel). */
  shortName: string;
  provider: ModelProvider;
  description: string;
}

export const MODEL_OPTIONS: readonly ModelOption[] = [
  {
    id: 'claude-sonnet',
    name: 'Claude Sonnet 4.6',
    shortName: 'Sonnet 4.6',
    provider: 'anthropic',
    description: 'Best balance of speed and intelligence',
  },
  {
    id: 'claude-opus',
    name: 'Claude Opus 4.6',
    shortName: 'Opus 4.6',
    provider: 'anthropic',
    description: 'Most powerful, ideal for complex reasoning',
  },
  {
    id: 'claude-haiku',
    name: 'Claude Haiku 4.5',
    shortName: 'Haiku 4.5',
    provider: 'anthropic',
    description: 'Fastest responses, great for quick answers',
  },
  { id: 'gpt53', name: 'GPT-5.3', shortName: 'GPT-5.3', provider: 'openai', description: "OpenAI's latest model, 400K context window" },
  {
    id: 'gemini-pro',
    name: 'Gemini 3.1 Pro',
    shortName: 'Gemini Pro',
    provider: 'gemini',
    description: "Google's most capable model for complex tasks",
  },
  {
    id: 'gemini-flash',
    name: 'Gemini 3 Flash',
    shortName: 'Gemini Flash',
    provider: 'gemini',
    description: 'Fast and cost-effective, great for real-time use',
  },
];

/** One of the six cloud models: the only choices that mean the same on every machine. */
export function isModelId(value: unknown): value is ModelId {
  return MODEL_OPTIONS.some((m) => m.id === value);
}

export const LOCAL_MODEL_ID = 'local' satisfies ModelId;

/** The entry of the user's own model server, named after the model id chosen for it. */
export function localModelOption(localModel: string): ModelOption {
  const model = localModel.trim();
  return {
    id: LOCAL_MODEL_ID,
    name: `Local: ${model || 'no model chosen'}`,
    // Where room is short the model's own id says more than the prefix.
    shortName: model || 'Local',
    provider: 'local',
    description: 'Your own model server, nothing leaves it',
  };
}

/** Every choice, in display order: the six cloud models, then the local one. */
export function modelOptions(localModel: string): ModelOption[] {
  return [...MODEL_OPTIONS, localModelOption(localModel)];
}
