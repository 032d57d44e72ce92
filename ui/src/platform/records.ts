// The records that cross the bridge, under the keys the core reads and writes.

/** The six cloud models, and `local`: the model chosen on the user's own server (`localModel`). */
export type ModelId = 'claude-sonnet' | 'claude-opus' | 'claude-haiku' | 'gpt53' | 'gemini-pro' | 'gemini-flash' | 'local';

export interface HotkeyConfig {
  toggleOverlay: string;
  captureScreen: string;
  toggleMic: string;
  toggleListening: string;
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
  /** The user's own OpenAI-compatible model server, its optional key and the model id it knows. */
  localBaseUrl: string;
  localKey: string;
  localModel: string;
  /** A speech-to-text server of the user's own (empty: OpenAI's), and its optional key. */
  transcriptionUrl: string;
  transcriptionKey: string;
  /** Live listening: the call's audio (a monitor source; "": the default output's), the microphone ("": the default input). */
  callAudioSource: string;
  microphoneSource: string;
  /** The pause after speech that ends a question, 300–3000 ms. */
  endSilenceMs: number;
  /** "Also transcribe me": the user's microphone is heard too. */
  transcribeUser: boolean;
}

/** One earlier turn of a conversation, as `send_message` takes it. */
export interface ChatTurn {
  role: 'user' | 'assistant';
  content: string;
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
