import { describe, expect, it } from 'vitest';
import type { CVTemplate } from '../../../app/documentStore';
import { blockOrder, casedHeading, cvFileName, cvStyle, headerColor, parseOptimizedCv, pdfFont } from './cv';

function template(overrides: Partial<CVTemplate> = {}, types: string[] = []): CVTemplate {
  return {
    file_name: 'mine.docx',
    uploaded_at: 0,
    sections: types.map((section_type, order) => ({ section_type, title: section_type, order })),
    contact_layout: { name_position: 'left', includes_photo: false, photo_base64: null, photo_position: null, fields: [] },
    style: { header_color: null, font_family: null, section_header_case: 'normal', uses_lines: false },
    raw_text: '',
    ...overrides,
  };
}

const minimal = { contact: { name: 'A' }, summary: 'S', experience: [] };

describe('parseOptimizedCv', () => {
  it.each([
    ['bare JSON', JSON.stringify(minimal), true],
    ['fenced in ```json with text around', `Here:\n\`\`\`json\n${JSON.stringify(minimal)}\n\`\`\`\nDone.`, true],
    ['a fence without "json" and text around', `Here:\n\`\`\`\n${JSON.stringify(minimal)}\n\`\`\``, false],
    ['top-level null', 'null', false],
    ['a top-level list', '[1]', false],
    ['no contact', JSON.stringify({ summary: 'S', experience: [] }), false],
    ['contact given as text', JSON.stringify({ ...minimal, contact: 'A' }), false],
    ['an empty summary', JSON.stringify({ ...minimal, summary: '' }), false],
    ['a summary that is not text', JSON.stringify({ ...minimal, summary: ['S'] }), false],
    ['no experience', JSON.stringify({ contact: {}, summary: 'S' }), false],
    ['experience given as an object', JSON.stringify({ ...minimal, experience: {} }), false],
    ['an unfinished stream', '```json\n{"contact": {"name": "A"}, "summ', false],
  ])('%s → parsed: %s', (_what, reply, parsed) => {
    expect(parseOptimizedCv(reply) !== null).toBe(parsed);
  });

  it('reads wrong-typed fields as missing, control characters as spaces, and fills the defaults', () => {
    const cv = parseOptimizedCv(
      JSON.stringify({
        contact: { name: 'Ann', phone: 5551234, email: null, sponsorship: '' },
        summary: 'S',
        education: [{ institution: 'U', coursework: '' }, 'junk'],
        certifications: [{ name: 'CKA', year: 2022 }],
        experience: [{ company: 'C\u0001\u0002o\r', bullets: ['a', 3, null, 'b\u000b', 'tab\tand\nline'] }],
        languages: 'English',
        skills: 'Go, Rust',
      }),
    );
    expect(cv).toEqual({
      contact: { name: 'Ann', location: '', phone: '5551234', email: '' },
      summary: 'S',
      education: [{ institution: 'U', location: '', degree: '', dates: '' }],
      certifications: [{ name: 'CKA', year: '2022' }],
      experience: [{ company: 'C o ', companyLocation: '', title: '', dates: '', bullets: ['a', 'b ', 'tab\tand\nline'] }],
      languages: [],
      skills: [],
    });
  });
});

describe('layout decisions', () => {
  it.each([
    ['Georgia', 'times'],
    ['Times New Roman', 'times'],
    ['Noto Serif', 'times'],
    ['sans-serif', 'helvetica'],
    ['Consolas', 'courier'],
    ['Courier New', 'courier'],
    ['DejaVu Sans Mono', 'courier'],
    ['Arial', 'helvetica'],
    ['Calibri', 'helvetica'],
    [null, 'helvetica'],
  ])('font %s → %s', (family, font) => {
    expect(pdfFont(family)).toBe(font);
  });

  it.each([
    ['#2E74B5', '2E74B5'],
    ['c00000', 'c00000'],
    [null, '1F4E79'],
    ['', '1F4E79'],
    ['#FFF', '1F4E79'],
    ['auto', '1F4E79'],
    ['#12345G', '1F4E79'],
    ['##123456', '1F4E79'],
  ])('header colour %s → %s', (value, hex) => {
    expect(headerColor(value)).toBe(hex);
  });

  it('cases the fixed headings as the template says', () => {
    const heading = 'Languages, Skills, and Interests';
    expect(casedHeading(heading, 'uppercase')).toBe('LANGUAGES, SKILLS, AND INTERESTS');
    expect(casedHeading(heading, 'title_case')).toBe('Languages, Skills, And Interests');
    expect(casedHeading(heading, 'normal')).toBe(heading);
    expect(casedHeading('Education & Certifications', 'title_case')).toBe('Education & Certifications');
  });

  it.each([
    ['no template', null, ['summary', 'education', 'experience', 'skills']],
    ['no sections', [], ['summary', 'education', 'experience', 'skills']],
    ['only experience', ['experience'], ['experience', 'summary', 'education', 'skills']],
    [
      'certifications before education',
      ['skills', 'certifications', 'projects', 'education', 'languages'],
      ['skills', 'education', 'summary', 'experience'],
    ],
    ['unknown types and inherited names skipped', ['projects', 'constructor', 'summary'], ['summary', 'education', 'experience', 'skills']],
  ])('block order with %s', (_what, types, order) => {
    expect(blockOrder(types ? template({}, types) : null)).toEqual(order);
  });

  it('sorts the template sections by their order', () => {
    const t = template({
      sections: [
        { section_type: 'skills', title: 'Skills', order: 2 },
        { section_type: 'experience', title: 'Work', order: 0 },
      ],
    });
    expect(blockOrder(t)).toEqual(['experience', 'skills', 'summary', 'education']);
  });

  it('takes the defaults without a template and the template values with one', () => {
    expect(cvStyle(null)).toEqual({
      color: '1F4E79',
      font: 'Calibri',
      headerCase: 'uppercase',
      rules: true,
      centred: true,
      photo: null,
      photoAlign: 'left',
    });
    const t = template({
      contact_layout: {
        name_position: 'left',
        includes_photo: true,
        photo_base64: 'data:image/png;base64,AAAA',
        photo_position: 'right',
        fields: [],
      },
      style: { header_color: '#C00000', font_family: 'Georgia', section_header_case: 'title_case', uses_lines: false },
    });
    expect(cvStyle(t)).toEqual({
      color: 'C00000',
      font: 'Georgia',
      headerCase: 'title_case',
      rules: false,
      centred: false,
      photo: 'AAAA',
      photoAlign: 'right',
    });
  });

  it.each([
    ['Ann  Marie Lee', 'pdf', 'Ann_Marie_Lee_CV.pdf'],
    ['', 'pdf', '_CV.pdf'],
    ['Ann Lee', 'docx', 'Ann_Lee_CV.docx'],
    ['../../etc/passwd', 'docx', '.._.._etc_passwd_CV.docx'],
    ['Ann / Lee\\x', 'pdf', 'Ann_Lee_x_CV.pdf'],
    ['Ann\u0000\nLee\u007f', 'pdf', 'Ann_Lee__CV.pdf'],
  ] as const)('file name for %j', (name, ext, file) => {
    expect(cvFileName(name, ext)).toBe(file);
  });

  it('names the file of a parsed CV with its control characters read as white space', () => {
    const cv = parseOptimizedCv(JSON.stringify({ ...minimal, contact: { name: 'Ana /Ops\u0007Lead' } }))!;
    expect(cvFileName(cv.contact.name, 'pdf')).toBe('Ana_Ops_Lead_CV.pdf');
  });
});
