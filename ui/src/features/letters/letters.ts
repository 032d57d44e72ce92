// Cover letters: the prompt, the letter being written (kept for the whole run, so
// closing the panel loses nothing) and the saved letters in local storage.

import { get, writable, type Readable, type Writable } from 'svelte/store';
import { asText, copyToClipboard, createDraft } from '../../lib/draft';
import { createSavedList } from '../../lib/savedList';
import { ask } from '../../app/ask';
import { resumeText } from '../../app/documentStore';
import { jobAnalysed, jobCompany, jobDescText, jobTitle } from '../../app/job';

export interface SavedCoverLetter {
  id: string;
  jobTitle: string;
  company: string;
  content: string;
  /** First save of this letter (ms since the epoch). */
  generatedAt: number;
  /** Latest save. */
  lastEditedAt: number;
}

export interface LetterJob {
  title: string;
  company: string;
  description: string;
}

export const COVER_LETTER_SYSTEM_PROMPT =
  'You are an expert career coach and professional cover letter writer. Write compelling, tailored cover letters that get interviews.';

export function coverLetterPrompt(job: LetterJob, resume: string): string {
  return `Write a professional cover letter for the following job. Use my resume to highlight relevant experience.

=== JOB ===
Title: ${job.title}
Company: ${job.company}
Description: ${job.description}

=== MY RESUME ===
${resume}

Guidelines:
- Professional but personable tone
- Highlight 2-3 specific experiences that match the job requirements
- Keep it under 400 words
- Address specific company or role details when possible
- Do NOT include placeholder brackets like [Your Name] - use actual details from the resume`;
}

export const coverLetters = createSavedList<SavedCoverLetter>({
  key: 'corvane_cover_letters',
  cap: 50,
  logText: 'Failed to load cover letters:',
});

export const isGeneratingLetter = writable(false);
export const letterDraft = createDraft({ busy: isGeneratingLetter, fallback: 'Generation failed' });

// The panel's fields: its own copies of the job, never written back to the job analysis.
export const letterJobTitle = writable('');
export const letterCompany = writable('');
export const letterJobDescription = writable('');
// A field follows the job analysis while it still holds what it was last given,
// so the user's edits (clearing included) stay; every new analysis is a new job
// to write for and fills all three again.
function followJob(field: Writable<string>, source: Readable<string>): void {
  let given = '';
  const fill = (value: string) => {
    given = value;
    field.set(value);
  };
  source.subscribe((value) => {
    if (get(field) === given) fill(value);
  });
  jobAnalysed.subscribe(() => fill(get(source)));
}
followJob(letterJobTitle, jobTitle);
followJob(letterCompany, jobCompany);
followJob(letterJobDescription, jobDescText);

/** The saved letter that "Save" updates; null makes the next save a new entry. */
export const editingLetterId = writable<string | null>(null);

export function canGenerateLetter(description: string, resume: string | null, busy: boolean): boolean {
  return description.trim() !== '' && !!resume && !busy;
}

/** "Generate Cover Letter" and "Regenerate". */
export async function generateCoverLetter(): Promise<void> {
  const resume = get(resumeText);
  const job = { title: get(letterJobTitle), company: get(letterCompany), description: get(letterJobDescription) };
  if (!canGenerateLetter(job.description, resume, get(isGeneratingLetter)) || !resume) return;
  editingLetterId.set(null);
  const prompt = coverLetterPrompt(job, resume);
  await letterDraft.generate((onToken, signal) => ask({ prompt, system: COVER_LETTER_SYSTEM_PROMPT, feature: 'letters', onToken, signal }));
}

/** The letter's Stop: what was written so far stays in the editor. */
export function stopCoverLetter(): void {
  letterDraft.stop();
}

/** The entry a save writes: the edited letter keeps its first save time. */
export function letterEntry(
  id: string,
  fields: { jobTitle: string; company: string; content: string },
  existing: SavedCoverLetter | undefined,
  now: number,
): SavedCoverLetter {
  const generatedAt = typeof existing?.generatedAt === 'number' ? existing.generatedAt : now;
  return { id, ...fields, generatedAt, lastEditedAt: now };
}

/**
 * Saves the letter in the editor: the letter being edited is updated where it
 * stands, anything else goes first. False when there is nothing to save.
 */
export function saveCoverLetter(now = Date.now()): boolean {
  const content = get(letterDraft.text);
  if (content.trim() === '') return false;
  const editing = get(editingLetterId);
  const existing = editing === null ? undefined : get(coverLetters).find((l) => l.id === editing);
  const entry = letterEntry(
    editing ?? crypto.randomUUID(),
    { jobTitle: get(letterJobTitle), company: get(letterCompany), content },
    existing,
    now,
  );
  if (!coverLetters.update(entry)) coverLetters.put(entry);
  editingLetterId.set(entry.id);
  return true;
}

/** Shows a saved letter for editing; a generation still running is dropped. */
export function openCoverLetter(letter: SavedCoverLetter): void {
  letterDraft.replace(asText(letter.content));
  letterJobTitle.set(asText(letter.jobTitle));
  letterCompany.set(asText(letter.company));
  editingLetterId.set(letter.id);
}

export function deleteCoverLetter(id: string): void {
  coverLetters.remove(id);
  if (get(editingLetterId) === id) editingLetterId.set(null);
}

export function copyCoverLetter(): Promise<boolean> {
  const text = get(letterDraft.text);
  return text ? copyToClipboard(text, 'Copy failed:') : Promise.resolve(false);
}

/** The row of a saved letter: its title, then company and the day it was first saved. */
export function letterRow(letter: SavedCoverLetter, locale?: string): { title: string; subtitle: string } {
  const day = new Date(letter.generatedAt).toLocaleDateString(locale, { month: 'short', day: 'numeric' });
  return { title: asText(letter.jobTitle) || 'Untitled', subtitle: `${asText(letter.company) || 'Unknown'} · ${day}` };
}
