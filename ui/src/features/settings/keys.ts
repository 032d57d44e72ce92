// The provider key fields of the settings panel and the format check behind
// their warnings. The check only informs: a key that fails it is saved as typed.

export type KeyName = 'anthropicKey' | 'geminiKey' | 'openaiKey';

export interface KeyField {
  key: KeyName;
  label: string;
  prefix: string;
  placeholder: string;
  warning: string;
  hint?: string;
}

export const KEY_FIELDS: readonly KeyField[] = [
  {
    key: 'anthropicKey',
    label: 'Anthropic (Claude) API Key',
    prefix: 'sk-ant-',
    placeholder: 'sk-ant-...',
    warning: 'Anthropic keys start with "sk-ant-"',
  },
  {
    key: 'geminiKey',
    label: 'Google (Gemini) API Key',
    prefix: 'AIza',
    placeholder: 'AIza...',
    warning: 'Google API keys start with "AIza"',
  },
  {
    key: 'openaiKey',
    label: 'OpenAI (ChatGPT) API Key',
    prefix: 'sk-',
    placeholder: 'sk-...',
    warning: 'OpenAI keys start with "sk-"',
    hint: 'Also powers enhanced voice transcription (Whisper) for all AI models',
  },
];

/** The warning for `value` in `field`, or null when it is empty or looks right. */
export function keyWarning(field: KeyField, value: string): string | null {
  const key = value.trim();
  if (key === '' || key.startsWith(field.prefix)) return null;
  return field.warning;
}
