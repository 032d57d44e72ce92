// What the two document cards do with a file the user picks in the open dialog
// or drops on the card: the checks before the core sees it, the upload, and the
// text the card shows afterwards.

import { open } from '../../platform/dialog';
import { fileSize, storeDroppedFile } from '../../platform/fs';
import { fileNameOf, uploadCvTemplate, uploadResume } from '../../app/documents';

export const MAX_RESUME_BYTES = 10 * 1024 * 1024;

export interface DocumentKind {
  extensions: readonly string[];
  /** Larger files are refused before upload; null for no limit. */
  maxBytes: number | null;
  upload: (path: string) => Promise<unknown>;
  success: string;
  /** Shown when a failure carries no message of its own. */
  fallbackError: string;
  /** Shown for a dropped file the core could not read anyway. */
  wrongType: string;
}

export const RESUME: DocumentKind = {
  extensions: ['pdf', 'docx', 'txt'],
  maxBytes: MAX_RESUME_BYTES,
  upload: uploadResume,
  success: 'Resume uploaded successfully!',
  fallbackError: 'Failed to load resume',
  wrongType: 'Unsupported file format. Please use PDF, DOCX, or TXT files.',
};

export const CV_TEMPLATE: DocumentKind = {
  extensions: ['pdf', 'docx'],
  maxBytes: null,
  upload: uploadCvTemplate,
  success: 'CV template uploaded successfully!',
  fallbackError: 'Failed to parse CV template',
  wrongType: 'Unsupported file format. Please use PDF or DOCX files for CV templates.',
};

export type UploadOutcome = { ok: true; text: string } | { ok: false; text: string };

/** The refusal for a file of `bytes` bytes, or null when it may be uploaded. */
export function sizeError(bytes: number, maxBytes: number | null): string | null {
  if (maxBytes === null || bytes <= maxBytes) return null;
  return `File is too large (${(bytes / (1024 * 1024)).toFixed(1)}MB). Maximum size is ${maxBytes / (1024 * 1024)}MB.`;
}

export function errorText(e: unknown, fallback: string): string {
  if (e instanceof Error) return e.message || fallback;
  return typeof e === 'string' && e ? e : fallback;
}

async function uploadPath(kind: DocumentKind, path: string, size: number | null): Promise<UploadOutcome> {
  const tooLarge = size === null ? null : sizeError(size, kind.maxBytes);
  if (tooLarge) return { ok: false, text: tooLarge };
  await kind.upload(path);
  return { ok: true, text: kind.success };
}

/**
 * Asks for a file with the open dialog and uploads it. Resolves to null when the
 * user cancels (the card then changes nothing), else to the text to show;
 * `onPicked` runs once a file is chosen, before it is checked and uploaded.
 */
export async function chooseAndUpload(kind: DocumentKind, onPicked: () => void = () => {}): Promise<UploadOutcome | null> {
  try {
    const path = await open({ filters: [{ name: 'Documents', extensions: [...kind.extensions] }] });
    if (!path) return null;
    onPicked();
    let size: number | null = null;
    if (kind.maxBytes !== null) {
      // A size that cannot be read does not stop the upload; the core reads the file anyway.
      size = await fileSize(path).catch(() => null);
    }
    return await uploadPath(kind, path, size);
  } catch (e) {
    return { ok: false, text: errorText(e, kind.fallbackError) };
  }
}

/** Uploads a file dropped on the card: checked here, kept by the host, then as if chosen. */
export async function uploadDropped(kind: DocumentKind, file: File): Promise<UploadOutcome> {
  try {
    const extension = fileNameOf(file.name, '').split('.').pop()?.toLowerCase() ?? '';
    if (!file.name.includes('.') || !kind.extensions.includes(extension)) return { ok: false, text: kind.wrongType };
    // Checked before reading, so an oversized file is never copied anywhere.
    const tooLarge = sizeError(file.size, kind.maxBytes);
    if (tooLarge) return { ok: false, text: tooLarge };
    const path = await storeDroppedFile(file.name, new Uint8Array(await file.arrayBuffer()));
    return await uploadPath(kind, path, null);
  } catch (e) {
    return { ok: false, text: errorText(e, kind.fallbackError) };
  }
}
