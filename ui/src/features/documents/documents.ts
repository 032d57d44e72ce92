// Reading the two documents the core keeps: the resume at start, and the CV
// template whenever a view needs it. The template arrives as JSON text written
// by the core (and possibly by an older build or a synced row), so it is read
// with a guard: anything unusable reads as "no template".

import { invoke } from '../../platform/bridge';
import {
  cvTemplate,
  cvTemplateFileName,
  resumeFileName,
  resumeText,
  type ContactLayout,
  type CVTemplate,
  type CVTemplateSection,
  type TemplateStyle,
} from './store';

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown): string | null => (typeof v === 'string' ? v : null);

function sectionsOf(v: unknown): CVTemplateSection[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((s, i) =>
    isObject(s) && typeof s.title === 'string'
      ? [{ section_type: str(s.section_type) ?? 'other', title: s.title, order: typeof s.order === 'number' ? s.order : i }]
      : [],
  );
}

function contactOf(v: unknown): ContactLayout {
  const c = isObject(v) ? v : {};
  const photo = str(c.photo_base64);
  return {
    name_position: c.name_position === 'center' ? 'center' : 'left',
    includes_photo: c.includes_photo === true,
    photo_base64: photo && photo.startsWith('data:image/') ? photo : null,
    photo_position: c.photo_position === 'left' || c.photo_position === 'right' ? c.photo_position : null,
    fields: Array.isArray(c.fields) ? c.fields.filter((f): f is string => typeof f === 'string') : [],
  };
}

function styleOf(v: unknown): TemplateStyle {
  const s = isObject(v) ? v : {};
  const headerCase = s.section_header_case;
  return {
    header_color: str(s.header_color),
    font_family: str(s.font_family),
    section_header_case: headerCase === 'uppercase' || headerCase === 'title_case' ? headerCase : 'normal',
    uses_lines: s.uses_lines === true,
  };
}

/** The template in `json`, or null when it is not a template (the reason is logged). */
export function parseCvTemplate(json: string): CVTemplate | null {
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch (e) {
    console.error('[Corvane] Stored CV template is not valid JSON:', e);
    return null;
  }
  if (!isObject(value) || !Array.isArray(value.sections)) {
    console.error('[Corvane] Stored CV template has an unexpected shape');
    return null;
  }
  return {
    file_name: str(value.file_name) ?? 'template',
    uploaded_at: typeof value.uploaded_at === 'number' ? value.uploaded_at : 0,
    sections: sectionsOf(value.sections),
    contact_layout: contactOf(value.contact_layout),
    style: styleOf(value.style),
    raw_text: str(value.raw_text) ?? '',
  };
}

/** Restores the resume the core keeps; a failure leaves the stores empty. */
export async function loadResume(): Promise<void> {
  try {
    const text = await invoke('get_resume_text');
    if (!text) return;
    const name = await invoke('get_resume_file_name');
    resumeText.set(text);
    resumeFileName.set(name || 'resume');
  } catch (e) {
    console.error('No persisted resume found:', e);
  }
}

/** The template the core keeps, parsed; null when there is none or it is unusable. */
export async function fetchCvTemplate(): Promise<CVTemplate | null> {
  try {
    const json = await invoke('get_cv_template');
    return json ? parseCvTemplate(json) : null;
  } catch (e) {
    console.error('[Corvane] Could not read the stored CV template:', e);
    return null;
  }
}

/** Shows the template the core keeps in the template stores. */
export async function loadCvTemplate(): Promise<void> {
  const template = await fetchCvTemplate();
  if (!template) return;
  cvTemplate.set(template);
  cvTemplateFileName.set(template.file_name || 'template');
}
