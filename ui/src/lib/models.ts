// The models a user can choose. `id` is the name the core's settings record
// stores in `selectedModel`; `provider` says whose API key the model needs.

import type { ModelId } from '../platform/records';

export type { ModelId };

export type ModelProvider = 'anthropic' | 'openai' | 'gemini';

export interface ModelOption {
  id: ModelId;
  name: string;
  provider: ModelProvider;
  description: string;
}

export const MODEL_OPTIONS: readonly ModelOption[] = [
  { id: 'claude-sonnet', name: 'Claude Sonnet 4.6', provider: 'anthropic', description: 'Best balance of speed and intelligence' },
  { id: 'claude-opus', name: 'Claude Opus 4.6', provider: 'anthropic', description: 'Most powerful, ideal for complex reasoning' },
  { id: 'claude-haiku', name: 'Claude Haiku 4.5', provider: 'anthropic', description: 'Fastest responses, great for quick answers' },
  { id: 'gpt53', name: 'GPT-5.3', provider: 'openai', description: "OpenAI's latest model, 400K context window" },
  { id: 'gemini-pro', name: 'Gemini 3.1 Pro', provider: 'gemini', description: "Google's most capable model for complex tasks" },
  { id: 'gemini-flash', name: 'Gemini 3 Flash', provider: 'gemini', description: 'Fast and cost-effective, great for real-time use' },
];

export function isModelId(value: unknown): value is ModelId {
  return MODEL_OPTIONS.some((m) => m.id === value);
}
