// Interview debriefs: the user's account of an interview, the coach's analysis
// of it, and the saved debriefs in local storage. Fields and analysis are stores,
// so an analysis keeps arriving while the panel is closed.

import { get, writable } from 'svelte/store';
import { asText, createDraft } from '../../lib/draft';
import { createSavedList } from '../../lib/savedList';
import { ask } from '../../app/ask';
import { resumeText } from '../../app/documentStore';

export interface DebriefFields {
  company: string;
  interviewer: string;
  role: string;
  /** The user's own account of the interview. */
  debriefText: string;
}

export interface SavedDebrief extends DebriefFields {
  id: string;
  analysis: string;
  savedAt: number;
}

// An empty field leaves its line empty rather than a bare label the model might fill in.
const labelled = (label: string, value: string) => (value ? `${label}: ${value}` : '');

export function debriefPrompt(fields: DebriefFields, resume: string | null): string {
  const resumeBlock = resume ? `\n\n=== MY RESUME ===\n${resume}\n=== END RESUME ===` : '';
  return `Analyze my post-interview recollection and provide actionable feedback.

=== INTERVIEW DEBRIEF ===
${labelled('Company', fields.company)}
${labelled('Interviewer', fields.interviewer)}
${labelled('Role', fields.role)}

${fields.debriefText}
=== END DEBRIEF ===${resumeBlock}

Provide a thorough analysis with these sections:

1. **What Went Well** - Strengths you demonstrated based on what you described
2. **Areas for Improvement** - Specific feedback on your answers and approach
3. **Thank-You Email Draft** - A professional, personalized follow-up email ready to send. Include specific details from the interview to make it memorable.
4. **Follow-Up Questions** - Smart questions you could ask in a follow-up communication
5. **Lessons for Next Time** - Key takeaways and specific areas to practice

Be encouraging but honest. Reference specific details from the debrief to make feedback actionable.`;
}

export const savedDebriefs = createSavedList<SavedDebrief>({
  key: 'corvane_saved_debriefs',
  cap: 50,
  logText: 'Failed to load saved debriefs:',
});

export const debriefCompany = writable('');
export const debriefRole = writable('');
export const debriefInterviewer = writable('');
export const debriefText = writable('');
export const isDebriefing = writable(false);
const analysisDraft = createDraft({ busy: isDebriefing, fallback: 'Analysis failed' });
/** The coach's answer, rendered as markdown. */
export const debriefAnalysis = analysisDraft.text;

export function canAnalyze(account: string, busy: boolean): boolean {
  return account.trim() !== '' && !busy;
}

function currentFields(): DebriefFields {
  return { company: get(debriefCompany), interviewer: get(debriefInterviewer), role: get(debriefRole), debriefText: get(debriefText) };
}

/** "Analyze Interview": asks the coach, with the resume when one is loaded. */
export async function analyzeDebrief(): Promise<void> {
  const fields = currentFields();
  if (!canAnalyze(fields.debriefText, get(isDebriefing))) return;
  const prompt = debriefPrompt(fields, get(resumeText));
  await analysisDraft.generate((onToken, signal) => ask({ prompt, feature: 'debrief', onToken, signal }));
}

/** The analysis's Stop: what arrived stays shown. */
export function stopDebrief(): void {
  analysisDraft.stop();
}

/** Saves what is shown, even a part still streaming. False when account or answer is empty. */
export function saveDebrief(now = Date.now()): boolean {
  const fields = currentFields();
  const analysis = get(debriefAnalysis);
  if (fields.debriefText === '' || analysis === '') return false;
  savedDebriefs.put({ id: crypto.randomUUID(), ...fields, analysis, savedAt: now });
  return true;
}

function showDebrief(fields: DebriefFields, analysis: string): void {
  analysisDraft.replace(analysis);
  debriefCompany.set(fields.company);
  debriefInterviewer.set(fields.interviewer);
  debriefRole.set(fields.role);
  debriefText.set(fields.debriefText);
}

/** Opens a saved debrief; an analysis still running is dropped. */
export function openDebrief(id: string): boolean {
  const saved = get(savedDebriefs).find((d) => d.id === id);
  if (!saved) return false;
  showDebrief(
    {
      company: asText(saved.company),
      interviewer: asText(saved.interviewer),
      role: asText(saved.role),
      debriefText: asText(saved.debriefText),
    },
    asText(saved.analysis),
  );
  return true;
}

export function deleteDebrief(id: string): void {
  savedDebriefs.remove(id);
}

/** "New Debrief": empty fields and no analysis; an analysis still running is dropped. */
export function newDebrief(): void {
  showDebrief({ company: '', interviewer: '', role: '', debriefText: '' }, '');
}

/** The row of a saved debrief: company and role, then the day it was saved. */
export function debriefRow(saved: SavedDebrief, locale?: string): { title: string; subtitle: string } {
  return {
    title: `${asText(saved.company) || 'Unknown'} - ${asText(saved.role) || 'Interview'}`,
    subtitle: new Date(saved.savedAt).toLocaleDateString(locale, { dateStyle: 'short' }),
  };
}
