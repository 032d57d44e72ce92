import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../platform/bridge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../platform/bridge')>();
  return { ...actual, invoke: vi.fn() };
});

import { invoke } from '../platform/bridge';
import { loadCvTemplate, loadResume, parseCvTemplate } from './documents';
import { cvTemplate, cvTemplateFileName, resumeFileName, resumeText } from './documentStore';

const invokeMock = vi.mocked(invoke);
const TEMPLATE = {
  file_name: 'cv.pdf',
  uploaded_at: 1700000000000,
  sections: [
    { section_type: 'experience', title: 'Experience', order: 0 },
    { section_type: 'education', title: 'Education', order: 1 },
  ],
  contact_layout: {
    name_position: 'center',
    includes_photo: true,
    photo_base64: 'data:image/png;base64,iVBO',
    photo_position: 'right',
    fields: ['email'],
  },
  style: { header_color: '1F4E79', font_family: 'Georgia', section_header_case: 'uppercase', uses_lines: true },
  raw_text: 'Jane Doe',
};

beforeEach(() => {
  invokeMock.mockReset();
  for (const s of [resumeText, resumeFileName, cvTemplateFileName]) s.set(null);
  cvTemplate.set(null);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('parseCvTemplate', () => {
  it('reads a template as the core writes it', () => {
    expect(parseCvTemplate(JSON.stringify(TEMPLATE))).toEqual(TEMPLATE);
  });

  it.each([
    ['text that is not JSON', 'nope'],
    ['null', 'null'],
    ['a list', '[]'],
    ['an object without sections', '{"file_name":"a"}'],
  ])('refuses %s', (_label, json) => {
    expect(parseCvTemplate(json)).toBeNull();
  });

  it('drops wrongly typed parts instead of trusting them', () => {
    const t = parseCvTemplate(
      JSON.stringify({
        sections: [{ title: 'Skills' }, { title: 7 }, 'x'],
        contact_layout: { photo_base64: 'javascript:alert(1)', includes_photo: 'yes' },
        style: null,
      }),
    )!;
    expect(t.sections).toEqual([{ section_type: 'other', title: 'Skills', order: 0 }]);
    expect(t.contact_layout.photo_base64).toBeNull();
    expect(t.contact_layout.includes_photo).toBe(false);
    expect(t.style).toEqual({ header_color: null, font_family: null, section_header_case: 'normal', uses_lines: false });
  });
});

describe('restoring at start', () => {
  it('takes the stored resume and its name, "resume" when the core has none', async () => {
    invokeMock.mockImplementation(async (name) => (name === 'get_resume_text' ? 'Jane Doe\nEngineer' : null) as never);
    await loadResume();
    expect([get(resumeText), get(resumeFileName)]).toEqual(['Jane Doe\nEngineer', 'resume']);
  });

  it('leaves the stores empty without a resume or when the core fails', async () => {
    invokeMock.mockResolvedValueOnce(null as never);
    await loadResume();
    invokeMock.mockRejectedValueOnce(new Error('Failed to open store'));
    await loadResume();
    expect(get(resumeText)).toBeNull();
    expect(console.error).toHaveBeenCalledWith('No persisted resume found:', expect.any(Error));
  });

  it('shows the stored template, and nothing for one that does not parse', async () => {
    invokeMock.mockResolvedValueOnce('{broken' as never);
    await loadCvTemplate();
    expect(get(cvTemplate)).toBeNull();
    invokeMock.mockResolvedValueOnce(JSON.stringify(TEMPLATE) as never);
    await loadCvTemplate();
    expect(get(cvTemplateFileName)).toBe('cv.pdf');
    expect(get(cvTemplate)?.sections.map((s) => s.title)).toEqual(['Experience', 'Education']);
  });
});
