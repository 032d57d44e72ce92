import { describe, expect, it } from 'vitest';
import { KEY_FIELDS, keyWarning, type KeyName } from './keys';

const field = (key: KeyName) => KEY_FIELDS.find((f) => f.key === key)!;

describe('key format check', () => {
  it.each([
    ['anthropicKey', '', null],
    ['anthropicKey', '   ', null],
    ['anthropicKey', '  sk-ant-api03-abc ', null],
    ['anthropicKey', 'sk-proj-abc', 'Anthropic keys start with "sk-ant-"'],
    ['openaiKey', 'sk-proj-abc', null],
    ['openaiKey', ' sk-abc', null],
    ['openaiKey', 'AIzaSyabc', 'OpenAI keys start with "sk-"'],
    ['geminiKey', 'AIzaSyabc', null],
    ['geminiKey', '\tAIzaSyabc\n', null],
    ['geminiKey', 'aizasyabc', 'Google API keys start with "AIza"'],
    ['geminiKey', 'sk-ant-abc', 'Google API keys start with "AIza"'],
  ] as [KeyName, string, string | null][])('%s %j → %j', (key, value, warning) => {
    expect(keyWarning(field(key), value)).toBe(warning);
  });

  it('shows each provider its documented prefix as the placeholder', () => {
    expect(KEY_FIELDS.map((f) => [f.label, f.placeholder])).toEqual([
      ['Anthropic (Claude) API Key', 'sk-ant-...'],
      ['Google (Gemini) API Key', 'AIza...'],
      ['OpenAI (ChatGPT) API Key', 'sk-...'],
    ]);
  });
});
