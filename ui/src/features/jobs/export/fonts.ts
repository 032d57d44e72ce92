// Fonts for a PDF whose text the standard PDF fonts cannot draw. The standard
// fonts know only Windows-1252 (Latin-1 and a few typographic marks), so a
// Polish, Czech, Turkish or Greek name comes out as other letters. Such a CV
// gets Liberation instead: it has the same metrics as Helvetica, Times and
// Courier, so the layout does not move, and it covers Latin, Greek and Cyrillic.
// The files come from Debian's fonts-liberation2 at build time and are embedded
// with the page; only their addresses are in this module, and the bytes are
// fetched on an export that needs them.

import sansNormal from '/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf?url';
import sansBold from '/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf?url';
import sansItalic from '/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf?url';
import serifNormal from '/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf?url';
import serifBold from '/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf?url';
import serifItalic from '/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf?url';
import monoNormal from '/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf?url';
import monoBold from '/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf?url';
import monoItalic from '/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf?url';
import type { PdfFont } from './cv';

export type Weight = 'normal' | 'bold' | 'italic';

export interface FontFile {
  /** The file's name in fonts-liberation2. */
  file: string;
  /** Where the page serves it. */
  url: string;
}

export interface UnicodeFont {
  family: string;
  files: Record<Weight, FontFile>;
}

const SUFFIX: Record<Weight, string> = { normal: 'Regular', bold: 'Bold', italic: 'Italic' };

const font = (family: string, urls: Record<Weight, string>): UnicodeFont => ({
  family,
  files: {
    normal: { file: `${family}-${SUFFIX.normal}.ttf`, url: urls.normal },
    bold: { file: `${family}-${SUFFIX.bold}.ttf`, url: urls.bold },
    italic: { file: `${family}-${SUFFIX.italic}.ttf`, url: urls.italic },
  },
});

/** The Unicode font standing in for each standard font. */
export const UNICODE_FONTS: Record<PdfFont, UnicodeFont> = {
  helvetica: font('LiberationSans', { normal: sansNormal, bold: sansBold, italic: sansItalic }),
  times: font('LiberationSerif', { normal: serifNormal, bold: serifBold, italic: serifItalic }),
  courier: font('LiberationMono', { normal: monoNormal, bold: monoBold, italic: monoItalic }),
};

// Windows-1252 puts these marks where Latin-1 has its C1 controls.
const WIN_ANSI_MARKS = new Set('€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ');

/** Whether the standard fonts draw every character of `text` as itself. */
export function standardFontsDraw(text: string): boolean {
  for (const ch of text) {
    const c = ch.codePointAt(0)!;
    if (c === 0x09 || c === 0x0a || (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) continue;
    if (!WIN_ANSI_MARKS.has(ch)) return false;
  }
  return true;
}
