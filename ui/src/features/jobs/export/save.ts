// Saving a tailored CV where the user chooses. The writers (and their libraries)
// load on the first export only, each into its own chunk.

import { save } from '../../../platform/dialog';
import { writeFile } from '../../../platform/fs';
import type { CVTemplate } from '../../../app/documentStore';
import type { OptimizedCV } from './cv';

export type SaveResult = 'saved' | 'cancelled';

type Writer = (cv: OptimizedCV, template: CVTemplate | null) => Uint8Array | Promise<Uint8Array>;

interface Format {
  filter: { name: string; extensions: string[] };
  load: () => Promise<Writer>;
}

const DOCX: Format = {
  filter: { name: 'Word Document', extensions: ['docx'] },
  load: async () => (await import('./docx')).cvDocxBytes,
};

const PDF: Format = {
  filter: { name: 'PDF Document', extensions: ['pdf'] },
  load: async () => (await import('./pdf')).buildCvPdf,
};

async function saveAs(format: Format, cv: OptimizedCV, fileName: string, template: CVTemplate | null): Promise<SaveResult> {
  // The writer loads while the user is in the dialog; a cancelled save leaves it unused.
  const writer = format.load();
  writer.catch(() => {});
  const path = await save({ defaultPath: fileName, filters: [format.filter] });
  if (!path) return 'cancelled';
  await writeFile(path, await (await writer)(cv, template));
  return 'saved';
}

/** Asks where to save and writes the CV as DOCX; "cancelled" when the dialog is dismissed. */
export const saveCvAsDocx = (cv: OptimizedCV, fileName: string, template: CVTemplate | null = null) => saveAs(DOCX, cv, fileName, template);

/** Asks where to save and writes the CV as PDF; "cancelled" when the dialog is dismissed. */
export const saveCvAsPdf = (cv: OptimizedCV, fileName: string, template: CVTemplate | null = null) => saveAs(PDF, cv, fileName, template);
