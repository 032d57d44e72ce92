// The records that cross the bridge, under the keys the core reads and writes.

export type ModelId = 'claude-sonnet' | 'claude-opus' | 'claude-haiku' | 'gpt53' | 'gemini-pro' | 'gemini-flash';

export interface HotkeyConfig {
  toggleOverlay: string;
  captureScreen: string;
  toggleMic: string;
}

/** The core's settings record, under the same keys. */
export interface AppSettings {
  anthropicKey: string;
  geminiKey: string;
  openaiKey: string;
  cloudflareAccountId: string;
  cloudflareApiToken: string;
  selectedModel: ModelId;
  hotkeys: HotkeyConfig;
}

export interface SearchResult {
  title: string;
  snippet: string;
  url: string;
}

export interface WebSearchResults {
  query: string;
  results: SearchResult[];
}

export interface ParsedJobListing {
  title: string;
  company: string;
  location: string;
  url: string;
  department: string | null;
  source: string;
}
