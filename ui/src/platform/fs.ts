import { operate } from './bridge';

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

/** Writes bytes to a path that a save dialog of this run returned. */
export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await operate('write_file', { path, base64: toBase64(data) });
}

/** The size in bytes of a file the user chose. */
export function fileSize(path: string): Promise<number> {
  return operate('file_size', { path });
}

/**
 * Hands the bytes of a file dropped on the page to the host, which keeps them
 * in a private folder until the app exits; resolves to that file's path, which
 * the page may then use like a path chosen in an open dialog.
 */
export function storeDroppedFile(name: string, data: Uint8Array): Promise<string> {
  return operate('store_dropped_file', { name, base64: toBase64(data) });
}
