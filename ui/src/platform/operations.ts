// The host's page operations (everything besides the 21 commands): each name with
// its argument record (keys in the host's order, `?` for a key that may be left
// out) and its result. A host test reads this file and checks it against the
// host's operation table, so the two cannot drift apart.

type None = Record<never, never>;

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface NativeSpeechResult {
  text: string;
  isFinal: boolean;
  confidence: number;
  /** The utterance the words belong to (1, 2, ...). */
  utterance: number;
}

export interface AudioSource {
  name: string;
  description: string;
}

export interface AudioSources {
  monitors: AudioSource[];
  microphones: AudioSource[];
  defaultMonitor: string;
  defaultMicrophone: string;
}

export interface Operations {
  open_dialog: { args: { title?: string; filters?: DialogFilter[] }; result: string | null };
  save_dialog: { args: { title?: string; defaultPath?: string; filters?: DialogFilter[] }; result: string | null };
  confirm_dialog: { args: { message: string; title?: string; kind?: 'info' | 'warning' | 'error' }; result: boolean };
  message_dialog: { args: { message: string; title?: string; kind?: 'info' | 'warning' | 'error' }; result: boolean };
  write_file: { args: { path: string; base64: string }; result: null };
  file_size: { args: { path: string }; result: number };
  set_size: { args: { width: number; height: number }; result: null };
  start_drag: { args: None; result: null };
  content_protection: { args: None; result: { active: boolean; platform: string; reason: string } };
  account_config: { args: None; result: { url: string; anonKey: string } };
  list_models: { args: { baseUrl: string; key?: string }; result: string[] };
  store_dropped_file: { args: { name: string; base64: string }; result: string };
  hotkey_target: { args: None; result: 'overlay' | 'main' };
  speech_support: { args: None; result: { supported: boolean; reason: string } };
  speech_start: { args: { record: boolean; utterances?: boolean }; result: { session: number } };
  speech_stop: { args: { session: number }; result: { tail: NativeSpeechResult[]; audio: string | null } };
  speech_cancel: { args: { session: number }; result: null };
  cancel: { args: { channel: number }; result: boolean };
  listen_start: {
    args: { callSource?: string; microphone?: string; transcribeUser: boolean; endSilenceMs: number; audio: boolean };
    result: { session: number };
  };
  listen_stop: { args: { session: number }; result: null };
  audio_sources: { args: None; result: AudioSources };
}

export type OperationName = keyof Operations;
export type OperationArgs<K extends OperationName> = Operations[K]['args'];
export type OperationResult<K extends OperationName> = Operations[K]['result'];
