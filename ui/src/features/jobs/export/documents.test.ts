// The real files, read back from outside as a user's tools would: the DOCX
// through unzip, the PDF through pdftotext.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { afterAll, describe, expect, it, vi } from 'vitest';
import type { CVTemplate } from '../../../app/documentStore';
import type { OptimizedCV } from './cv';
import { parseOptimizedCv } from './cv';
import { cvDocxBytes } from './docx';
import type { FontFile } from './fonts';
import { buildCvPdf, needsUnicodeFont } from './pdf';

const dir = mkdtempSync(join(tmpdir(), 'corvane-cv-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const twoPage = parseOptimizedCv(readFileSync(new URL('./testdata/two-page-cv.json', import.meta.url), 'utf8'))!;

function write(name: string, bytes: Uint8Array): string {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

const entry = (path: string, name: string) => execFileSync('unzip', ['-p', path, name]).toString();
const entries = (path: string) => execFileSync('unzip', ['-Z1', path]).toString();
const documentXml = async (cv: OptimizedCV, template: CVTemplate | null, name = 'cv.docx') =>
  entry(write(name, await cvDocxBytes(cv, template)), 'word/document.xml');
// The font files as the build takes them, read from the Debian package.
const fromDebian = async ({ file }: FontFile) => readFileSync(`/usr/share/fonts/truetype/liberation2/${file}`);
const pdfFile = async (name: string, cv: OptimizedCV, template: CVTemplate | null = null) =>
  write(name, await buildCvPdf(cv, template, fromDebian));
const pdfText = async (cv: OptimizedCV, template: CVTemplate | null, name = 'cv.pdf') =>
  execFileSync('pdftotext', ['-layout', await pdfFile(name, cv, template), '-']).toString();
/** The fonts of a PDF as pdffonts lists them: name (without a subset tag) and whether it is embedded. */
const fontsOf = (path: string) =>
  execFileSync('pdffonts', [path])
    .toString()
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((line) => ({ name: line.split(/\s+/)[0].replace(/^[A-Z]{6}\+/, ''), embedded: / yes /.test(line) }));
/** The page-space boxes of the words on one page of a PDF. */
function words(path: string, page = 1): { text: string; yMin: number; yMax: number }[] {
  const bbox = execFileSync('pdftotext', ['-f', String(page), '-l', String(page), '-bbox', path, '-']).toString();
  return [...bbox.matchAll(/<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
    text: m[3],
    yMin: Number(m[1]),
    yMax: Number(m[2]),
  }));
}

/** The order in which `needles` first appear in `text` (each must appear). */
function positions(text: string, needles: string[]): number[] {
  return needles.map((n) => {
    const at = text.indexOf(n);
    expect(at, `"${n}" is missing`).toBeGreaterThanOrEqual(0);
    return at;
  });
}
const ascending = (xs: number[]) => xs.every((x, i) => i === 0 || xs[i - 1] < x);

function template(style: Partial<CVTemplate['style']>, types: string[], contact: Partial<CVTemplate['contact_layout']> = {}): CVTemplate {
  return {
    file_name: 'mine.docx',
    uploaded_at: 0,
    sections: types.map((section_type, order) => ({ section_type, title: section_type, order })),
    contact_layout: { name_position: 'left', includes_photo: false, photo_base64: null, photo_position: null, fields: [], ...contact },
    style: { header_color: null, font_family: null, section_header_case: 'uppercase', uses_lines: true, ...style },
    raw_text: '',
  };
}

/** A small real PNG (2×2, RGBA) as a data URL, like the core's thumbnail. */
function pngDataUrl(): string {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf: Buffer) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.from([0, 0, 0, 2, 0, 0, 0, 2, 8, 6, 0, 0, 0]);
  const rows = Buffer.from([0, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255]);
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${png.toString('base64')}`;
}

describe('DOCX', () => {
  it('follows the template: section order, heading colour and case, tab stop, rule, page', async () => {
    const xml = await documentXml(
      twoPage,
      template({ header_color: '#C00000', font_family: 'Georgia' }, ['experience', 'skills', 'education']),
    );
    expect(
      ascending(
        positions(xml, [
          'AVERY  QUINN MORGAN',
          'PROFESSIONAL EXPERIENCE',
          'LANGUAGES, SKILLS, AND INTERESTS',
          'EDUCATION &amp; CERTIFICATIONS',
          'SUMMARY',
        ]),
      ),
    ).toBe(true);
    expect(xml).toMatch(/<w:color w:val="C00000"\/>/);
    expect(xml).toMatch(/<w:tab w:val="right" w:pos="9026"\/>/);
    expect(xml).toMatch(/<w:bottom w:val="single" w:color="C00000" w:sz="6" w:space="4"\/>/);
    expect(xml).toMatch(/w:ascii="Georgia"/);
    expect(xml).toMatch(/<w:pgSz w:w="11906" w:h="16838"/);
    expect(xml).toMatch(/<w:pgMar w:top="1008" w:right="1152" w:bottom="1008" w:left="1152"/);
    expect(xml).toContain('Phone: +1 512 555 0147 | Email: avery.morgan@example.com');
    expect(xml).toContain('Austin, TX | US Citizen');
  });

  it('has the defaults without a template and draws no rule when the template has none', async () => {
    const plain = await documentXml(twoPage, null, 'plain.docx');
    expect(ascending(positions(plain, ['SUMMARY', 'EDUCATION &amp; CERTIFICATIONS', 'PROFESSIONAL EXPERIENCE', 'LANGUAGES, SKILLS']))).toBe(
      true,
    );
    expect(plain).toMatch(/<w:color w:val="1F4E79"\/>/);
    expect(plain).toMatch(/w:ascii="Calibri"/);
    expect(plain).toMatch(/<w:bottom w:val="single" w:color="1F4E79"/);
    const noRules = await documentXml(twoPage, template({ uses_lines: false, section_header_case: 'normal' }, []), 'norules.docx');
    expect(noRules).not.toMatch(/<w:bottom /);
    expect(noRules).toContain('Languages, Skills, and Interests');
  });

  it('puts the template photo in the document, and leaves out a photo that is not a picture', async () => {
    const withPhoto = write(
      'photo.docx',
      await cvDocxBytes(twoPage, template({}, [], { includes_photo: true, photo_base64: pngDataUrl(), photo_position: 'right' })),
    );
    expect(entries(withPhoto)).toMatch(/^word\/media\/.+\.png$/m);
    expect(entry(withPhoto, 'word/document.xml')).toMatch(/<w:jc w:val="right"\/>.*<w:drawing>/s);

    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const broken = write(
      'broken.docx',
      await cvDocxBytes(twoPage, template({}, [], { includes_photo: true, photo_base64: 'data:image/png;base64,bm90IGEgcGljdHVyZQ==' })),
    );
    expect(log).toHaveBeenCalledWith('[Corvane] Failed to embed photo in CV:', expect.anything());
    log.mockRestore();
    expect(entries(broken)).not.toMatch(/word\/media\//);
    expect(entry(broken, 'word/document.xml')).toContain('PROFESSIONAL EXPERIENCE');
  });

  it('writes every heading even with nothing under it', async () => {
    const empty = parseOptimizedCv(JSON.stringify({ contact: { name: 'Ann' }, summary: 'Short.', experience: [] }))!;
    const xml = await documentXml(empty, null, 'empty.docx');
    positions(xml, ['PROFESSIONAL EXPERIENCE', 'LANGUAGES, SKILLS, AND INTERESTS']);
  });
});

it('builds both documents from whatever text the model wrote', async () => {
  const odd = parseOptimizedCv(
    JSON.stringify({
      contact: { name: 'Zoë 李 😀\u0001', location: '\n', phone: '\t' },
      summary: '🚀 '.repeat(300),
      experience: [{ company: '', bullets: ['', '\u202e', 'x'.repeat(2000)] }],
      skills: ['ﬁ', ''],
    }),
  )!;
  expect((await buildCvPdf(odd, null, fromDebian)).length).toBeGreaterThan(0);
  const xml = entry(write('odd.docx', await cvDocxBytes(odd, null)), 'word/document.xml');
  expect(xml).toContain('ZOË 李 😀');
  expect(xml).not.toContain('\u0001');
});

describe('PDF', () => {
  it('holds the sections in the template order with the right text on two pages', async () => {
    const text = await pdfText(twoPage, template({ font_family: 'sans-serif' }, ['experience', 'education']));
    expect(
      ascending(
        positions(text.replace(/ +/g, ' '), [
          'AVERY QUINN MORGAN',
          'PROFESSIONAL EXPERIENCE',
          'EDUCATION & CERTIFICATIONS',
          'SUMMARY',
          'LANGUAGES, SKILLS, AND INTERESTS',
        ]),
      ),
    ).toBe(true);
    expect(text).toContain('Phone: +1 512 555 0147 | Email: avery.morgan@example.com');
    expect(text).toMatch(/Northwind Analytics \(Austin, TX\) – Senior Software Engineer\s+Mar 2021 - Present/);
    expect(text).toMatch(/University of Texas, Austin, TX\s+2011 - 2013/);
    expect(text).toContain('Key Coursework: Distributed Systems, Databases, Compilers');
    expect(text).toMatch(/Languages: English \(Native\), Spanish \(Professional\)/);
    expect(text.split('\f').filter((page) => page.trim()).length).toBe(2);
  });

  it('maps the family to a standard font', async () => {
    const fonts = async (family: string) =>
      execFileSync('pdffonts', [await pdfFile(`font-${family}.pdf`, twoPage, template({ font_family: family }, []))]).toString();
    expect(await fonts('sans-serif')).toMatch(/Helvetica-Bold/);
    expect(await fonts('Georgia')).toMatch(/Times-Bold/);
    expect(await fonts('DejaVu Sans Mono')).toMatch(/Courier-Bold/);
  });

  it('advances 4 pt under a heading with and without its rule', async () => {
    const firstSummaryLine = async (uses_lines: boolean) => {
      const path = await pdfFile(`rule-${uses_lines}.pdf`, twoPage, template({ uses_lines }, []));
      return words(path).find((w) => w.text === 'Backend')!.yMax;
    };
    expect(await firstSummaryLine(false)).toBeCloseTo(await firstSummaryLine(true), 2);
  });

  it('continues a summary that reaches the bottom margin on a new page at the top', async () => {
    const long = { ...twoPage, summary: Array.from({ length: 200 }, (_, i) => `Sentence ${i + 1} of a very long summary.`).join(' ') };
    const path = await pdfFile('long.pdf', long);
    const pages = execFileSync('pdftotext', ['-layout', path, '-']).toString().split('\f');
    expect(pages[0]).toContain('Sentence 1 ');
    expect(pages[1].trim().split('\n')[0]).toMatch(/Sentence \d+ of a very long summary\./);
    // The first baseline of the new page sits at the top margin (50.4 pt).
    const yMax = words(path, 2)[0].yMax;
    expect(yMax).toBeGreaterThan(50.4);
    expect(yMax).toBeLessThan(50.4 + 4);
  });

  it('never overlaps a wrapped left text with the next row', async () => {
    const wide = {
      ...twoPage,
      experience: [
        {
          company: 'A very long company name that keeps going well past seventy per cent of the line',
          companyLocation: 'Somewhere, XY',
          title: 'Principal Engineer',
          dates: '2020 - 2024',
          bullets: ['First bullet.'],
        },
      ],
    };
    const text = await pdfText(wide, null, 'wide.pdf');
    const lines = text.split('\n');
    const first = lines.findIndex((l) => l.includes('A very long company'));
    // The wrapped rest of the row has its own line, and the bullet comes after it.
    expect(lines[first]).toContain('2020 - 2024');
    expect(lines.slice(first + 1).findIndex((l) => l.includes('Principal Engineer'))).toBeLessThan(
      lines.slice(first + 1).findIndex((l) => l.includes('First bullet.')),
    );
  });
});

describe('PDF text outside Latin-1', () => {
  const cvOf = (name: string, location: string, dates: string): OptimizedCV => ({
    ...twoPage,
    contact: { ...twoPage.contact, name, location },
    experience: [{ ...twoPage.experience[0], dates }],
  });

  it.each([
    ['Polish', 'Łukasz Żółć', 'Łódź, Polska', 'październik 2020', null, 'LiberationSans'],
    ['Czech', 'Jiří Čermák', 'Ústí nad Labem', 'říjen 2019 – dnes', 'Georgia', 'LiberationSerif'],
    ['Turkish', 'Işıl Güneş', 'İzmir, Türkiye', 'Şubat 2018', 'Consolas', 'LiberationMono'],
    ['Greek', 'Ελένη Παπαδοπούλου', 'Θεσσαλονίκη', 'Μάρτιος 2021', 'Arial', 'LiberationSans'],
  ])(
    '%s names, places and dates are drawn as written, in the matching Unicode font',
    async (language, name, location, dates, family, font) => {
      const path = await pdfFile(`${language}.pdf`, cvOf(name, location, dates), template({ font_family: family }, []));
      const text = execFileSync('pdftotext', ['-layout', path, '-']).toString();
      expect(text).toContain(name.toUpperCase());
      expect(text).toContain(location);
      expect(text).toContain(dates);
      const embedded = fontsOf(path).filter((f) => f.embedded);
      expect(embedded.length).toBe(3);
      expect(embedded.every((f) => f.name.startsWith(font))).toBe(true);
    },
  );

  it('keeps the standard fonts, embedding nothing, for Latin-1 and the typographic marks they draw', async () => {
    const marks = '€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ';
    const cv = cvOf('Zoë Ångström', 'Malmö, Sverige', '2019 – 2024');
    cv.summary = `Prices in €, “quotes” and ‘quotes’ — ${marks}`;
    expect(needsUnicodeFont(cv)).toBe(false);
    const unused = async () => expect.fail('no font is loaded for Latin-1 text');
    const path = write('latin1.pdf', await buildCvPdf(cv, null, unused));
    expect(fontsOf(path).some((f) => f.embedded)).toBe(false);
    const text = execFileSync('pdftotext', ['-layout', path, '-']).toString();
    expect(text).toContain('ZOË ÅNGSTRÖM');
    expect(text).toContain('Malmö, Sverige');
    expect(text.replace(/\s+/g, '')).toContain(marks);
  });

  it.each([
    ['a Latin-1 CV', {}, false],
    ['a name whose capitals leave Latin-1 ("µ" → "Μ")', { contact: { ...twoPage.contact, name: 'Ana µ' } }, true],
    ['a skill in Turkish', { skills: ['Yazılım'] }, true],
    ['a bullet in Greek', { experience: [{ ...twoPage.experience[0], bullets: ['Ομάδα'] }] }, true],
  ])('%s needs a Unicode font: %s', (_what, change, needed) => {
    expect(needsUnicodeFont({ ...twoPage, ...change })).toBe(needed);
  });

  it('fails the export when a font cannot be loaded', async () => {
    const missing = async ({ file }: FontFile) => {
      throw new Error(`Failed to load the font ${file}: HTTP 404`);
    };
    await expect(buildCvPdf(cvOf('Łukasz', '', ''), null, missing)).rejects.toThrow(
      'Failed to load the font LiberationSans-Regular.ttf: HTTP 404',
    );
  });
});
