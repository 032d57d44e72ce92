// The tailored CV as a PDF on A4 in points, with the standard font nearest the
// template's family, or its Unicode stand-in when the text needs letters the
// standard fonts lack. A cursor holds the baseline of the next line; whatever
// does not fit above the bottom margin moves to a new page. Loaded only on the
// first export, so the writer library stays out of the start-up bundle.

import { jsPDF } from 'jspdf';
import type { CVTemplate } from '../../../app/documentStore';
import {
  BLOCK_HEADINGS,
  blockOrder,
  casedHeading,
  contactLine,
  cvStyle,
  languagesText,
  locationLine,
  pdfFont,
  skillsText,
  type CvBlock,
  type CvStyle,
  type OptimizedCV,
  type PdfFont,
} from './cv';
import { standardFontsDraw, UNICODE_FONTS, type FontFile, type Weight } from './fonts';

const SIDE = 57.6;
const TOP = 50.4;
const BOTTOM = 50.4;
const ROW = 13;
const BODY = 10;

type Rgb = [number, number, number];

const rgb = (hex: string): Rgb => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as Rgb;

class CvPdf {
  readonly width: number;
  readonly height: number;
  readonly content: number;
  readonly color: Rgb;
  y = TOP;

  constructor(
    readonly pdf: jsPDF,
    private readonly font: string,
    private readonly cv: OptimizedCV,
    private readonly style: CvStyle,
  ) {
    this.width = pdf.internal.pageSize.getWidth();
    this.height = pdf.internal.pageSize.getHeight();
    this.content = this.width - 2 * SIDE;
    this.color = rgb(style.color);
  }

  room(needed: number): void {
    if (this.y + needed > this.height - BOTTOM) {
      this.pdf.addPage();
      this.y = TOP;
    }
  }

  set(weight: Weight, size: number): void {
    this.pdf.setFont(this.font, weight);
    this.pdf.setFontSize(size);
  }

  lines(text: string, width: number): string[] {
    return this.pdf.splitTextToSize(text, width) as string[];
  }

  /** The name block: centred on the page or at the left margin, as the template has it. */
  placed(text: string): void {
    if (this.style.centred) this.pdf.text(text, this.width / 2, this.y, { align: 'center' });
    else this.pdf.text(text, SIDE, this.y);
  }

  header(): void {
    const { contact } = this.cv;
    this.set('bold', 14);
    this.placed(contact.name.toUpperCase());
    this.y += 18;
    this.set('normal', BODY);
    this.placed(locationLine(contact));
    this.y += 14;
    const line = contactLine(contact);
    if (line) {
      this.placed(line);
      this.y += 14;
    }
    this.y += 4;
  }

  heading(block: CvBlock): void {
    this.room(24.9);
    this.y += 12;
    this.set('bold', 13);
    this.pdf.setTextColor(...this.color);
    this.pdf.text(casedHeading(BLOCK_HEADINGS[block], this.style.headerCase), SIDE, this.y);
    this.y += 16.9;
    if (this.style.rules) {
      this.pdf.setDrawColor(...this.color);
      this.pdf.setLineWidth(1);
      this.pdf.line(SIDE, this.y - 4, this.width - SIDE, this.y - 4);
    }
    this.y += 4;
    this.pdf.setTextColor(0, 0, 0);
  }

  wrapped(text: string, size: number): void {
    this.set('normal', size);
    const height = size * 1.3;
    for (const line of this.lines(text, this.content)) {
      this.room(height);
      this.pdf.text(line, SIDE, this.y);
      this.y += height;
    }
  }

  /** Bold text at the left, italic text ending at the right margin. A long left text wraps, one row per line. */
  row(left: string, right: string): void {
    this.set('bold', BODY);
    const lines = this.lines(left, this.content * 0.7);
    this.room(ROW * lines.length);
    lines.forEach((line, i) => this.pdf.text(line, SIDE, this.y + i * ROW));
    this.set('italic', BODY);
    this.pdf.text(right, this.width - SIDE - this.pdf.getTextWidth(right), this.y);
    this.y += ROW * lines.length;
  }

  bullet(text: string): void {
    this.set('normal', BODY);
    const lines = this.lines(text, this.content - 22);
    this.room(ROW);
    this.pdf.text('•', SIDE + 14, this.y);
    lines.forEach((line, i) => {
      if (i > 0) this.room(ROW);
      this.pdf.text(line, SIDE + 22, this.y);
      this.y += ROW;
    });
    this.y += 2;
  }

  /** A bold label with its text running on after it, further lines at the same indent. */
  labelled(label: string, text: string): void {
    this.room(ROW);
    this.set('bold', BODY);
    this.pdf.text(label, SIDE, this.y);
    const indent = this.pdf.getTextWidth(label);
    this.set('normal', BODY);
    this.lines(text, this.content - indent).forEach((line, i) => {
      if (i > 0) this.room(ROW);
      this.pdf.text(line, SIDE + indent, this.y);
      this.y += ROW;
    });
  }

  summary(): void {
    this.wrapped(this.cv.summary, BODY);
    this.y += 4;
  }

  education(): void {
    for (const e of this.cv.education) {
      this.row(`${e.institution}, ${e.location}`, e.dates);
      this.room(ROW);
      this.set('italic', BODY);
      this.pdf.text(e.degree, SIDE, this.y);
      this.y += ROW;
      if (e.coursework) this.bullet(`Key Coursework: ${e.coursework}`);
      this.y += 4;
    }
    for (const c of this.cv.certifications) {
      this.row(c.name, c.year);
      this.y += 2;
    }
  }

  experience(): void {
    for (const e of this.cv.experience) {
      this.row(`${e.company} (${e.companyLocation}) – ${e.title}`, e.dates);
      for (const b of e.bullets) this.bullet(b);
      this.y += 6;
    }
  }

  skills(): void {
    if (this.cv.languages.length) this.labelled('Languages: ', languagesText(this.cv));
    if (this.cv.skills.length) this.labelled('Skills: ', skillsText(this.cv));
  }
}

/** Fetches a font file the page serves. */
export type FontLoader = (font: FontFile) => Promise<ArrayBuffer | Uint8Array>;

const fetchFont: FontLoader = async ({ url, file }) => {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`Failed to load the font ${file}: HTTP ${response.status}`);
  return response.arrayBuffer();
};

function* strings(value: unknown): Generator<string> {
  if (typeof value === 'string') yield value;
  else if (Array.isArray(value)) for (const v of value) yield* strings(v);
  else if (typeof value === 'object' && value !== null) for (const v of Object.values(value)) yield* strings(v);
}

/** Whether some text the PDF draws (the name in capitals too: "µ" becomes Greek "Μ") needs a Unicode font. */
export function needsUnicodeFont(cv: OptimizedCV): boolean {
  return ![...strings(cv), cv.contact.name.toUpperCase()].every(standardFontsDraw);
}

// jsPDF keeps font files as "binary strings", one character per byte.
function binaryString(bytes: Uint8Array): string {
  let out = '';
  for (let i = 0; i < bytes.length; i += 0x8000) out += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return out;
}

/** Adds the Unicode stand-in of `standard` in its three weights; its family name. */
async function embedUnicodeFont(pdf: jsPDF, standard: PdfFont, load: FontLoader): Promise<string> {
  const { family, files } = UNICODE_FONTS[standard];
  const weights = Object.keys(files) as Weight[];
  const bytes = await Promise.all(weights.map((w) => load(files[w])));
  weights.forEach((weight, i) => {
    const data = bytes[i];
    pdf.addFileToVFS(files[weight].file, binaryString(data instanceof Uint8Array ? data : new Uint8Array(data)));
    pdf.addFont(files[weight].file, family, weight);
  });
  return family;
}

/**
 * The PDF file of a CV, styled after the template when there is one (the PDF
 * carries no photo). Text outside what the standard fonts draw brings in the
 * Unicode fonts through `loadFont`.
 */
export async function buildCvPdf(cv: OptimizedCV, template?: CVTemplate | null, loadFont: FontLoader = fetchFont): Promise<Uint8Array> {
  const style = cvStyle(template);
  const pdf = new jsPDF({ unit: 'pt', format: 'a4', orientation: 'portrait' });
  const standard = pdfFont(style.font);
  const family = needsUnicodeFont(cv) ? await embedUnicodeFont(pdf, standard, loadFont) : standard;
  const doc = new CvPdf(pdf, family, cv, style);
  doc.header();
  for (const block of blockOrder(template)) {
    doc.heading(block);
    doc[block]();
  }
  return new Uint8Array(doc.pdf.output('arraybuffer'));
}
