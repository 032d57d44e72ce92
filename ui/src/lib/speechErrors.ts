// What the user reads when dictation fails, by the recogniser's error code.

const TEXTS: Record<string, string> = {
  'audio-capture': 'No microphone could be opened. Check that a microphone is connected and the sound server is running.',
  'not-allowed': 'Microphone access was refused.',
  'service-not-allowed': 'Offline speech recognition is not installed on this system.',
  'no-speech': 'No speech was heard. Check the microphone and try again.',
  network: 'Speech recognition lost its connection.',
  aborted: 'Dictation was stopped because another window started one.',
};

/** The explanation of an error code, ending with the code itself. */
export function speechErrorText(code: string): string {
  const text = TEXTS[code];
  return text ? `${text} (${code})` : code;
}
