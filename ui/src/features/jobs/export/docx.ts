// The tailored CV as a Word document: A4, one column, headings in the template's
// colour and case, every run in the template's font. Loaded only on the first
// export, so the writer library stays out of the start-up bundle.

import {
  AlignmentType,
  BorderStyle,
  Document,
  ImageRun,
  Packer,
  PageOrientation,
  Paragraph,
  Tab,
  TabStopType,
  TextRun,
  type IParagraphOptions,
  type IRunOptions,
} from 'docx';
import type { CVTemplate } from '../../../app/documentStore';
import {
  BLOCK_HEADINGS,
  blockOrder,
  casedHeading,
  contactLine,
  cvStyle,
  languagesText,
  locationLine,
  skillsText,
  type CvBlock,
  type CvStyle,
  type OptimizedCV,
} from './cv';

const BODY = 20;
const RIGHT_TAB = 9026;
const BLACK = '000000';

type Align = (typeof AlignmentType)[keyof typeof AlignmentType];
const align = (where: 'left' | 'center' | 'right'): Align =>
  where === 'center' ? AlignmentType.CENTER : where === 'right' ? AlignmentType.RIGHT : AlignmentType.LEFT;

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** The template's photo as PNG bytes; throws when the data is not Base64 of a PNG. */
function pngBytes(data: string): Uint8Array {
  const binary = atob(data.trim());
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  if (!PNG_SIGNATURE.every((b, i) => bytes[i] === b)) throw new Error('the photo is not a PNG image');
  return bytes;
}

class CvDocx {
  readonly paragraphs: Paragraph[] = [];
  constructor(
    private readonly cv: OptimizedCV,
    private readonly style: CvStyle,
  ) {}

  run(text: string, options: Omit<IRunOptions, 'text'> = {}): TextRun {
    return new TextRun({ text, size: BODY, color: BLACK, font: this.style.font, ...options });
  }

  /** A right-aligned tab run: the dates or year against the right margin. */
  tabRun(text: string): TextRun {
    return new TextRun({ children: [new Tab(), text], italics: true, size: BODY, color: BLACK, font: this.style.font });
  }

  add(options: IParagraphOptions): void {
    this.paragraphs.push(new Paragraph(options));
  }

  bullet(children: TextRun[]): void {
    this.add({ children, bullet: { level: 0 }, indent: { left: 360 }, spacing: { after: 40 } });
  }

  empty(after: number): void {
    this.add({ children: [], spacing: { after } });
  }

  photo(): void {
    const data = this.style.photo;
    if (!data) return;
    try {
      const image = new ImageRun({ type: 'png', data: pngBytes(data), transformation: { width: 100, height: 100 } });
      this.add({ children: [image], alignment: align(this.style.photoAlign), spacing: { after: 80 } });
    } catch (e) {
      console.error('[Corvane] Failed to embed photo in CV:', e);
    }
  }

  header(): void {
    const { contact } = this.cv;
    const alignment = align(this.style.centred ? 'center' : 'left');
    this.add({ children: [this.run(contact.name.toUpperCase(), { bold: true, size: 28 })], alignment, spacing: { after: 40 } });
    this.add({ children: [this.run(locationLine(contact))], alignment, spacing: { after: 20 } });
    this.add({ children: [this.run(contactLine(contact))], alignment, spacing: { after: 120 } });
  }

  heading(block: CvBlock): void {
    const { color, headerCase, rules } = this.style;
    this.add({
      children: [this.run(casedHeading(BLOCK_HEADINGS[block], headerCase), { bold: true, size: 24, color })],
      spacing: { before: 240, after: 80 },
      border: rules ? { bottom: { style: BorderStyle.SINGLE, color, size: 6, space: 4 } } : undefined,
    });
  }

  /** A row with bold text at the left and italic text at the right-aligned tab. */
  row(left: TextRun[], right: string, after: number): void {
    this.add({ children: [...left, this.tabRun(right)], tabStops: [{ type: TabStopType.RIGHT, position: RIGHT_TAB }], spacing: { after } });
  }

  summary(): void {
    this.add({ children: [this.run(this.cv.summary)], spacing: { after: 120 } });
  }

  education(): void {
    for (const e of this.cv.education) {
      this.row([this.run(`${e.institution}, ${e.location}`, { bold: true })], e.dates, 20);
      this.add({ children: [this.run(e.degree, { italics: true })], spacing: { after: 20 } });
      if (e.coursework) this.bullet([this.run(`Key Coursework: ${e.coursework}`)]);
      this.empty(40);
    }
    for (const c of this.cv.certifications) this.row([this.run(c.name, { bold: true })], c.year, 20);
  }

  experience(): void {
    for (const e of this.cv.experience) {
      this.row(
        [this.run(`${e.company} (${e.companyLocation})`, { bold: true }), this.run(' – '), this.run(e.title, { italics: true })],
        e.dates,
        40,
      );
      for (const b of e.bullets) this.bullet([this.run(b)]);
      this.empty(60);
    }
  }

  skills(): void {
    if (this.cv.languages.length)
      this.add({ children: [this.run('Languages: ', { bold: true }), this.run(languagesText(this.cv))], spacing: { after: 40 } });
    if (this.cv.skills.length)
      this.add({ children: [this.run('Skills: ', { bold: true }), this.run(skillsText(this.cv))], spacing: { after: 40 } });
  }
}

/** The Word document for a CV, styled after the template when there is one. */
export function buildCvDocx(cv: OptimizedCV, template?: CVTemplate | null, withPhoto = true): Document {
  const doc = new CvDocx(cv, cvStyle(template));
  if (withPhoto) doc.photo();
  doc.header();
  for (const block of blockOrder(template)) {
    doc.heading(block);
    doc[block]();
  }
  return new Document({
    sections: [
      {
        properties: {
          page: {
            size: { width: 11906, height: 16838, orientation: PageOrientation.PORTRAIT },
            margin: { top: 1008, bottom: 1008, left: 1152, right: 1152 },
          },
        },
        children: doc.paragraphs,
      },
    ],
  });
}

/** The Word document as file bytes. */
export async function cvDocxBytes(cv: OptimizedCV, template?: CVTemplate | null): Promise<Uint8Array> {
  const pack = async (withPhoto: boolean) => new Uint8Array(await Packer.toArrayBuffer(buildCvDocx(cv, template, withPhoto)));
  if (!cvStyle(template).photo) return pack(false);
  try {
    return await pack(true);
  } catch (e) {
    // A picture the writer cannot pack must not cost the user the whole document.
    console.error('[Corvane] Failed to embed photo in CV:', e);
    return pack(false);
  }
}
