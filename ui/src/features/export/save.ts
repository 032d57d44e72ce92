// Saving a tailored CV where the user chooses. The writers (and their libraries)
// load on the first export only, each into its own chunk.

import { save } from '../../platform/dialog';
import { writeFile } from '../../platform/fs';
import type { CVTemplate } from '../documents/store';
import type { OptimizedCV } from './cv';

export type SaveResult = 'saved' | 'cancelled';

interface Format {
  filter: { name: string; extensions: string[] };
  bytes: (cv: OptimizedCV, template: CVTemplate | null) => Promise<Uint8Array>;
}

const DOCX: Format = {
  filter: { name: 'Word Document', extensions: ['docx'] },
  bytes: async (cv, template) => (await import('./docx')).cvDocxBytes(cv, template),
};

const PDF: Format = {
  filter: { name: 'PDF Document', extensions: ['pdf'] },
  bytes: async (cv, template) => (await import('./pdf')).buildCvPdf(cv, template),
};

async function saveAs(format: Format, cv: OptimizedCV, fileName: string, template: CVTemplate | null): Promise<SaveResult> {
  const path = await save({ defaultPath: fileName, filters: [format.filter] });
  if (!path) return 'cancelled';
  await writeFile(path, await format.bytes(cv, template));
  return 'saved';
}

/** Asks where to save and writes the CV as DOCX; "cancelled" when the dialog is dismissed. */
export const saveCvAsDocx = (cv: OptimizedCV, fileName: string, template: CVTemplate | null = null) => saveAs(DOCX, cv, fileName, template);

/** Asks where to save and writes the CV as PDF; "cancelled" when the dialog is dismissed. */
export const saveCvAsPdf = (cv: OptimizedCV, fileName: string, template: CVTemplate | null = null) => saveAs(PDF, cv, fileName, template);
