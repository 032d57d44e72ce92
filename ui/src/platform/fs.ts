import { shell } from './bridge';

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

/** Writes bytes to a path that a save dialog of this run returned. */
export function writeFile(path: string, data: Uint8Array): Promise<void> {
  return shell<void>('write_file', { path, base64: toBase64(data) });
}

/** The size in bytes of a file the user chose. */
export function fileSize(path: string): Promise<number> {
  return shell<number>('file_size', { path });
}
