// The resume and the CV template as the page knows them. The core keeps both;
// these mirror what it returned last.

import { writable } from 'svelte/store';

export interface CVTemplateSection {
  section_type: string;
  title: string;
  order: number;
}

export interface ContactLayout {
  name_position: 'left' | 'center';
  includes_photo: boolean;
  photo_base64: string | null;
  photo_position: 'left' | 'right' | null;
  fields: string[];
}

export interface TemplateStyle {
  header_color: string | null;
  font_family: string | null;
  section_header_case: 'uppercase' | 'title_case' | 'normal';
  uses_lines: boolean;
}

export interface CVTemplate {
  file_name: string;
  uploaded_at: number;
  sections: CVTemplateSection[];
  contact_layout: ContactLayout;
  style: TemplateStyle;
  raw_text: string;
}

export const resumeText = writable<string | null>(null);
export const resumeFileName = writable<string | null>(null);
export const isParsingResume = writable(false);
export const cvTemplate = writable<CVTemplate | null>(null);
export const cvTemplateFileName = writable<string | null>(null);
export const isParsingTemplate = writable(false);
