// What the job analyser does: analyse a job against the resume, write a tailored
// CV for it, and keep analyses in the saved list. Each stream belongs to the job
// it was started for: analysing again, opening a saved entry or starting anew
// silences the running analysis and CV, so nothing lands beside another job.

import { derived, get, writable } from 'svelte/store';
import { createRequestGuard } from '../../lib/requestGuard';
import { createStopper } from '../../lib/stopper';
import { streamAnswer } from '../../lib/stream';
import { confirm } from '../../platform/dialog';
import { ask } from '../../app/ask';
import type { CVTemplate } from '../../app/documentStore';
import { resumeText } from '../../app/documentStore';
import { markJobAnalysed } from '../../app/job';
import {
  ANALYSIS_SYSTEM_PROMPT,
  OPTIMIZE_SYSTEM_PROMPT,
  buildAnalysisPrompt,
  buildOptimizePrompt,
  parseMatchData,
  type JobInput,
} from './prompts';
import { parseOptimizedCv } from './export/cv';
import {
  analysedDescription,
  isAnalyzing,
  isOptimizing,
  jobAnalysis,
  jobCompany,
  jobDescText,
  jobTitle,
  matchData,
  optimizedCVJson,
  savedAnalyses,
} from './store';

const analysisGuard = createRequestGuard();
const cvGuard = createRequestGuard();
const analysisStop = createStopper();
const cvStop = createStopper();

/** Stops the job analysis that streams now; what arrived stays. */
export function stopAnalysis(): void {
  analysisStop.stop();
}

/** Stops the CV optimisation that streams now. */
export function stopOptimizing(): void {
  cvStop.stop();
}

export const NOT_A_CV = 'The reply could not be read as a CV. Try again.';
// The failure of the last CV request, kept apart from the reply so a CV that
// happens to begin with "Error: " is never taken for one.
const cvRequestError = writable('');

/** Why the last "Generate Optimized CV" gave no CV, shown under the button; empty otherwise. */
export const cvFailure = derived([optimizedCVJson, isOptimizing, cvRequestError], ([reply, optimizing, failed]) => {
  if (optimizing || !reply) return '';
  if (failed) return failed;
  return parseOptimizedCv(reply) ? '' : NOT_A_CV;
});

/** Silences whatever runs for the current job and clears its busy flags. */
function leaveJob(): void {
  analysisGuard.drop();
  cvGuard.drop();
  isAnalyzing.set(false);
  isOptimizing.set(false);
}

function currentJob(description = get(jobDescText)): JobInput {
  return { title: get(jobTitle), company: get(jobCompany), description, resume: get(resumeText) ?? '' };
}

export function canAnalyze(description: string, resume: string | null, analyzing: boolean): boolean {
  return description.trim() !== '' && !!resume && !analyzing;
}

export async function analyzeJob(): Promise<void> {
  if (!canAnalyze(get(jobDescText), get(resumeText), get(isAnalyzing))) return;
  leaveJob();
  const live = analysisGuard.next();
  const job = currentJob();
  jobAnalysis.set('');
  matchData.set(null);
  optimizedCVJson.set('');
  analysedDescription.set(job.description);
  markJobAnalysed();
  const signal = analysisStop.signal();
  const prompt = buildAnalysisPrompt(job);
  await streamAnswer((onToken) => ask({ prompt, system: ANALYSIS_SYSTEM_PROMPT, feature: 'jobs', onToken, signal }), {
    busy: isAnalyzing,
    signal,
    live,
    fallback: 'Analysis failed',
    show: (reply) => {
      jobAnalysis.set(reply);
      if (get(matchData) === null) {
        const parsed = parseMatchData(reply);
        if (parsed) matchData.set(parsed);
      }
    },
    fail: (text) => {
      jobAnalysis.set(text);
      matchData.set(null);
    },
  });
}

export async function optimizeCv(template: CVTemplate | null): Promise<void> {
  const job = currentJob();
  if (!job.resume || !job.description) return;
  const live = cvGuard.next();
  optimizedCVJson.set('');
  cvRequestError.set('');
  const signal = cvStop.signal();
  await streamAnswer(
    (onToken) => ask({ prompt: buildOptimizePrompt(job, template), system: OPTIMIZE_SYSTEM_PROMPT, feature: 'jobs', onToken, signal }),
    {
      busy: isOptimizing,
      signal,
      live,
      fallback: 'CV optimization failed',
      show: (reply) => optimizedCVJson.set(reply),
      fail: (text) => {
        cvRequestError.set(text);
        optimizedCVJson.set(text);
      },
    },
  );
}

export function newAnalysis(): void {
  leaveJob();
  jobDescText.set('');
  jobTitle.set('');
  jobCompany.set('');
  jobAnalysis.set('');
  matchData.set(null);
  optimizedCVJson.set('');
  analysedDescription.set('');
}

export function loadSavedAnalyses(): void {
  savedAnalyses.load();
}

/** Saves the current analysis with the description it was made for; false when there is nothing to save. */
export function saveCurrentAnalysis(): boolean {
  const description = get(analysedDescription) || get(jobDescText);
  const analysis = get(jobAnalysis);
  if (!description || !analysis) return false;
  savedAnalyses.put({
    id: crypto.randomUUID(),
    jobTitle: get(jobTitle),
    company: get(jobCompany),
    jobDescText: description,
    analysis,
    savedAt: Date.now(),
  });
  return true;
}

export function openSavedAnalysis(id: string): void {
  const entry = get(savedAnalyses).find((a) => a.id === id);
  if (!entry) return;
  leaveJob();
  // Entries come from local storage: a field of the wrong type reads as empty.
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  jobTitle.set(text(entry.jobTitle));
  jobCompany.set(text(entry.company));
  jobDescText.set(text(entry.jobDescText));
  jobAnalysis.set(text(entry.analysis));
  analysedDescription.set(text(entry.jobDescText));
  matchData.set(null);
  optimizedCVJson.set('');
  markJobAnalysed();
}

/** Asks in the host's dialog and deletes only on a yes; resolves to whether it was deleted. */
export async function deleteSavedAnalysis(id: string): Promise<boolean> {
  let yes = false;
  try {
    yes = await confirm('Are you sure you want to delete this saved analysis?', { title: 'Delete analysis', kind: 'warning' });
  } catch (e) {
    console.error('[Corvane] Could not ask before deleting the saved analysis:', e);
  }
  if (yes) savedAnalyses.remove(id);
  return yes;
}
