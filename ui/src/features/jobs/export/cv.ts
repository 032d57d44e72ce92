// The tailored CV as the model writes it, and the layout decisions both document
// writers share: which blocks come in which order, how headings are cased, which
// colour and font apply. The model's JSON is untrusted: every field is read with
// a guard, and a field of the wrong type counts as missing.

import type { CVTemplate } from '../../../app/documentStore';

export interface CvContact {
  name: string;
  location: string;
  phone: string;
  email: string;
  sponsorship?: string;
}

export interface CvEducation {
  institution: string;
  location: string;
  degree: string;
  dates: string;
  coursework?: string;
}

export interface CvCertification {
  name: string;
  year: string;
}

export interface CvExperience {
  company: string;
  companyLocation: string;
  title: string;
  dates: string;
  bullets: string[];
}

export interface CvLanguage {
  language: string;
  level: string;
}

export interface OptimizedCV {
  contact: CvContact;
  summary: string;
  education: CvEducation[];
  certifications: CvCertification[];
  experience: CvExperience[];
  languages: CvLanguage[];
  skills: string[];
}

type Json = Record<string, unknown>;

const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);

// Control characters other than tab and line feed cannot stand in a DOCX (Word
// refuses the whole file), so they never enter the record. They read as the
// space they usually stand for: "Ops\u0007Lead" is two words, in the documents
// and in the file name made from the contact name.
// eslint-disable-next-line no-control-regex -- matching them is the point
const CONTROL = /[\u0000-\u0008\u000b-\u001f\u007f]+/g;

/** A text field: strings as written, numbers (a year written as 2020) as their digits, anything else empty. */
function text(v: unknown): string {
  if (typeof v === 'string') return v.replace(CONTROL, ' ');
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return '';
}

/** An optional text field: absent when missing or empty. */
function optionalText(v: unknown): string | undefined {
  const t = text(v);
  return t ? t : undefined;
}

function textList(v: unknown): string[] {
  return Array.isArray(v) ? v.flatMap((item) => (typeof item === 'string' ? [text(item)] : [])) : [];
}

function records<T>(v: unknown, read: (entry: Json) => T): T[] {
  return Array.isArray(v) ? v.filter(isObject).map(read) : [];
}

// First fenced block opened by ```json; its inside taken as short as possible.
const FENCED_JSON = /```json\s*\n?([\s\S]*?)\n?\s*```/;

/** The inside of the reply's first ```json block, or null when it has none (or it is unfinished). */
export function fencedJson(reply: string): string | null {
  const m = FENCED_JSON.exec(reply);
  return m ? m[1] : null;
}

/** `text` as JSON, or undefined when it is not JSON. */
export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The tailored CV in a reply (fenced or bare JSON), or null when it is not one. */
export function parseOptimizedCv(reply: string): OptimizedCV | null {
  const value = parseJson(fencedJson(reply) ?? reply);
  if (!isObject(value) || !isObject(value.contact) || !Array.isArray(value.experience)) return null;
  const summary = text(typeof value.summary === 'string' ? value.summary : '');
  if (!summary) return null;
  const c = value.contact;
  const contact: CvContact = { name: text(c.name), location: text(c.location), phone: text(c.phone), email: text(c.email) };
  const sponsorship = optionalText(c.sponsorship);
  if (sponsorship) contact.sponsorship = sponsorship;
  return {
    contact,
    summary,
    education: records(value.education, (e) => {
      const entry: CvEducation = {
        institution: text(e.institution),
        location: text(e.location),
        degree: text(e.degree),
        dates: text(e.dates),
      };
      const coursework = optionalText(e.coursework);
      if (coursework) entry.coursework = coursework;
      return entry;
    }),
    certifications: records(value.certifications, (e) => ({ name: text(e.name), year: text(e.year) })),
    experience: records(value.experience, (e) => ({
      company: text(e.company),
      companyLocation: text(e.companyLocation),
      title: text(e.title),
      dates: text(e.dates),
      bullets: textList(e.bullets),
    })),
    languages: records(value.languages, (e) => ({ language: text(e.language), level: text(e.level) })),
    skills: textList(value.skills),
  };
}

// ---- Layout decisions shared by the DOCX and PDF writers ----

export type CvBlock = 'summary' | 'education' | 'experience' | 'skills';

export const DEFAULT_BLOCK_ORDER: readonly CvBlock[] = ['summary', 'education', 'experience', 'skills'];

/** The headings are fixed: a template decides their case and place, never their words. */
export const BLOCK_HEADINGS: Record<CvBlock, string> = {
  summary: 'Summary',
  education: 'Education & Certifications',
  experience: 'Professional Experience',
  skills: 'Languages, Skills, and Interests',
};

const BLOCK_OF_SECTION: Record<string, CvBlock> = {
  summary: 'summary',
  education: 'education',
  certifications: 'education',
  experience: 'experience',
  skills: 'skills',
  languages: 'skills',
};

/** The blocks in the order the template's sections give, then the rest in the default order. */
export function blockOrder(template: CVTemplate | null | undefined): CvBlock[] {
  const order: CvBlock[] = [];
  const sections = [...(template?.sections ?? [])].sort((a, b) => a.order - b.order);
  for (const s of sections) {
    const block = Object.hasOwn(BLOCK_OF_SECTION, s.section_type) ? BLOCK_OF_SECTION[s.section_type] : undefined;
    if (block && !order.includes(block)) order.push(block);
  }
  for (const block of DEFAULT_BLOCK_ORDER) if (!order.includes(block)) order.push(block);
  return order;
}

export const DEFAULT_HEADER_COLOR = '1F4E79';
export const DEFAULT_FONT = 'Calibri';

/** The template's heading colour as six hex digits; anything else falls back to the default. */
export function headerColor(value: string | null | undefined): string {
  const hex = (value ?? '').replace(/^#/, '');
  return /^[0-9a-fA-F]{6}$/.test(hex) ? hex : DEFAULT_HEADER_COLOR;
}

/** A heading in the template's case: capitals, every word's first letter raised, or as written. */
export function casedHeading(heading: string, headerCase: string): string {
  if (headerCase === 'uppercase') return heading.toUpperCase();
  if (headerCase === 'title_case') return heading.replace(/(^|\s)(\S)/g, (_m, space: string, first: string) => space + first.toUpperCase());
  return heading;
}

export type PdfFont = 'times' | 'courier' | 'helvetica';

/**
 * The standard PDF font nearest a template's family. A "sans" family is never a
 * serif, even when its name contains the word ("sans-serif").
 */
export function pdfFont(family: string | null | undefined): PdfFont {
  const f = (family ?? DEFAULT_FONT).toLowerCase();
  const sans = f.includes('sans');
  if (f.includes('times') || f.includes('georgia') || (f.includes('serif') && !sans)) return 'times';
  if (f.includes('courier') || f.includes('mono') || f.includes('consolas')) return 'courier';
  return 'helvetica';
}

export interface CvStyle {
  color: string;
  font: string;
  headerCase: string;
  rules: boolean;
  centred: boolean;
  /** Base64 PNG data of the template's photo, when it has one. */
  photo: string | null;
  photoAlign: 'left' | 'center' | 'right';
}

/** The template's look with the defaults for whatever it lacks. */
export function cvStyle(template: CVTemplate | null | undefined): CvStyle {
  const style = template?.style;
  const contact = template?.contact_layout;
  const photoUrl = contact?.includes_photo ? contact.photo_base64 : null;
  const position: string | null | undefined = contact?.photo_position;
  return {
    color: headerColor(style?.header_color),
    font: style?.font_family || DEFAULT_FONT,
    headerCase: style?.section_header_case ?? 'uppercase',
    rules: style ? style.uses_lines !== false : true,
    centred: (contact?.name_position ?? 'center') === 'center',
    photo: photoUrl ? (photoUrl.includes(',') ? photoUrl.slice(photoUrl.indexOf(',') + 1) : photoUrl) : null,
    photoAlign: position === 'center' || position === 'right' ? position : 'left',
  };
}

/** "City | Sponsorship" under the name. */
export function locationLine(contact: CvContact): string {
  return contact.sponsorship ? `${contact.location} | ${contact.sponsorship}` : contact.location;
}

/** "Phone: … | Email: …", each part only when present (may be empty). */
export function contactLine(contact: CvContact): string {
  return [contact.phone && `Phone: ${contact.phone}`, contact.email && `Email: ${contact.email}`].filter(Boolean).join(' | ');
}

export const languagesText = (cv: OptimizedCV): string => cv.languages.map((l) => `${l.language} (${l.level})`).join(', ');
export const skillsText = (cv: OptimizedCV): string => cv.skills.join(', ');

/**
 * The suggested file name: the contact name with runs of white space as one "_".
 * Path separators and control characters count as white space, so a name the
 * model wrote with a "/" never reaches the dialog as a folder.
 */
export function cvFileName(name: string, extension: 'docx' | 'pdf'): string {
  // eslint-disable-next-line no-control-regex -- a control character is no part of a file name
  const safe = name.replace(/[\s/\\\u0000-\u001f\u007f]+/g, '_');
  return `${safe}_CV.${extension}`;
}
