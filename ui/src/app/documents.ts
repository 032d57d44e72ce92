// The two documents the core keeps: restoring them at start, uploading,
// storing a synced resume and clearing. The template arrives as JSON text
// written by the core (and possibly by an older build or a synced row), so it
// is read with a guard: anything unusable reads as "no template".

import { invoke } from '../platform/bridge';
import { get } from 'svelte/store';
import {
  cvTemplate,
  cvTemplateFileName,
  isParsingResume,
  isParsingTemplate,
  resumeFileName,
  resumeText,
  type ContactLayout,
  type CVTemplate,
  type CVTemplateSection,
  type TemplateStyle,
} from './documentStore';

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
    file_name: str(value.file_name) ?? '',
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

/** What changed in the documents, for whoever mirrors them elsewhere (the cloud account). */
export type DocumentsChange =
  { document: 'resume'; resumeText: string | null } | { document: 'cvTemplate'; resumeText: string | null; cvTemplate: CVTemplate | null };

type DocumentsListener = (change: DocumentsChange) => void | Promise<void>;

const documentsListeners = new Set<DocumentsListener>();

/**
 * Registers a listener called after each upload and removal of the resume or the
 * template; a removed resume is reported as null, so a copy elsewhere is removed
 * too instead of coming back. Nothing listens until the account feature does.
 * Returns the function that unregisters it.
 */
export function onDocumentsChanged(listener: DocumentsListener): () => void {
  documentsListeners.add(listener);
  return () => documentsListeners.delete(listener);
}

// A failing listener never fails the upload or removal that caused it.
async function documentsChanged(change: DocumentsChange, failureLog: string): Promise<void> {
  for (const listener of [...documentsListeners]) {
    try {
      await listener(change);
    } catch (e) {
      console.error(failureLog, e);
    }
  }
}

function templateChanged(template: CVTemplate | null): Promise<void> {
  return documentsChanged(
    { document: 'cvTemplate', resumeText: get(resumeText), cvTemplate: template },
    'CV template Supabase sync skipped:',
  );
}

/** The last segment of `path` (split at "/" and "\\"), or `fallback` when it is empty. */
export function fileNameOf(path: string, fallback: string): string {
  return path.split(/[/\\]/).pop() || fallback;
}

/** Extracts the resume at `path` in the core and shows it; rejects with the core's text. */
export async function uploadResume(path: string): Promise<string> {
  isParsingResume.set(true);
  try {
    const text = await invoke('upload_resume', { filePath: path });
    resumeText.set(text);
    resumeFileName.set(fileNameOf(path, 'resume'));
    await documentsChanged({ document: 'resume', resumeText: text }, 'Resume Supabase sync skipped:');
    return text;
  } catch (e) {
    console.error('Failed to parse resume:', e);
    throw e;
  } finally {
    isParsingResume.set(false);
  }
}

/** Stores a resume that came from the account's row; a failure leaves the stores unchanged. */
export async function saveResumeFromSync(text: string, fileName = 'synced-resume'): Promise<void> {
  try {
    await invoke('save_resume_text', { text, fileName });
    resumeText.set(text);
    resumeFileName.set(fileName);
  } catch (e) {
    console.error('Failed to save synced resume:', e);
  }
}

export async function clearResume(): Promise<void> {
  resumeText.set(null);
  resumeFileName.set(null);
  try {
    await invoke('clear_resume_text');
  } catch (e) {
    console.error('Failed to clear persisted resume:', e);
  }
  await documentsChanged({ document: 'resume', resumeText: null }, 'Resume Supabase sync skipped:');
}

/** Analyses the CV template at `path` in the core and shows it; rejects on failure. */
export async function uploadCvTemplate(path: string): Promise<CVTemplate> {
  isParsingTemplate.set(true);
  try {
    const template = parseCvTemplate(await invoke('upload_cv_template', { filePath: path }));
    if (!template) throw new Error('Failed to parse CV template');
    cvTemplate.set(template);
    cvTemplateFileName.set(template.file_name || fileNameOf(path, 'template'));
    await templateChanged(template);
    return template;
  } catch (e) {
    console.error('Failed to parse CV template:', e);
    throw e;
  } finally {
    isParsingTemplate.set(false);
  }
}

export async function clearCvTemplate(): Promise<void> {
  cvTemplate.set(null);
  cvTemplateFileName.set(null);
  try {
    await invoke('clear_cv_template');
  } catch (e) {
    console.error('Failed to clear persisted CV template:', e);
  }
  await templateChanged(null);
}
