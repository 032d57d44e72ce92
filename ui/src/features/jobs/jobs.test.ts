import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { nextFrame } from '../../lib/testing/fakes';

type Call = { message: string; system: string; onToken: (t: string) => void; resolve: () => void; reject: (e: unknown) => void };
const calls: Call[] = [];
vi.mock('../../app/ask', () => ({
  ask: ({ prompt, system, onToken }: { prompt: string; system: string; onToken: (t: string) => void }) =>
    new Promise<string>((resolve, reject) => calls.push({ message: prompt, system, onToken, resolve: () => resolve(''), reject })),
}));
const confirmAnswer = vi.fn<(message: string) => Promise<boolean>>();
vi.mock('../../platform/dialog', () => ({ confirm: (message: string) => confirmAnswer(message) }));

class MemoryStorage {
  data = new Map<string, string>();
  getItem = (k: string) => this.data.get(k) ?? null;
  setItem = (k: string, v: string) => void this.data.set(k, v);
  removeItem = (k: string) => void this.data.delete(k);
}
const storage = new MemoryStorage();
vi.stubGlobal('localStorage', storage);

const { resumeText } = await import('../../app/documentStore');
const jobs = await import('./jobs');
const s = await import('./store');

const FENCE = '```';

beforeEach(() => {
  calls.length = 0;
  storage.data.clear();
  s.savedAnalyses.load();
  jobs.newAnalysis();
  resumeText.set('Ann Lee, Python');
  s.jobDescText.set('Build pipelines.');
});

describe('analysis', () => {
  it('streams the reply, shows the score as soon as the block is complete, and clears the busy flag', async () => {
    const done = jobs.analyzeJob();
    expect(get(s.isAnalyzing)).toBe(true);
    const call = calls[0];
    call.onToken(`${FENCE}json\n{"score": 77, "matching": ["Py`);
    expect(get(s.matchData)).toBeNull();
    call.onToken(`thon"]}\n${FENCE}\n## Overall`);
    await nextFrame();
    expect(get(s.matchData)).toEqual({ score: 77, matchingSkills: ['Python'], missingSkills: [], suggestions: [] });
    expect(get(s.jobAnalysis)).toContain('## Overall');
    call.resolve();
    await done;
    expect(get(s.isAnalyzing)).toBe(false);
  });

  it('does nothing without a resume or with a blank description', async () => {
    resumeText.set(null);
    await jobs.analyzeJob();
    resumeText.set('r');
    s.jobDescText.set('   ');
    await jobs.analyzeJob();
    expect(calls).toHaveLength(0);
  });

  it('shows a failure in place of the analysis, without a score card', async () => {
    const done = jobs.analyzeJob();
    calls[0].onToken(`${FENCE}json\n{"score": 77}\n${FENCE}`);
    calls[0].reject(new Error(''));
    await done;
    expect(get(s.jobAnalysis)).toBe('Error: Analysis failed');
    expect(get(s.matchData)).toBeNull();
  });

  it('silences the running analysis and CV when a saved entry is opened', async () => {
    s.savedAnalyses.put({ id: 'old', jobTitle: 'Old', company: 'Co', jobDescText: 'Old job', analysis: 'Old analysis', savedAt: 1 });
    const analysing = jobs.analyzeJob();
    calls[0].onToken(`${FENCE}json\n{"score": 90}\n${FENCE}`);
    const optimising = jobs.optimizeCv(null);
    jobs.openSavedAnalysis('old');
    expect(get(s.isAnalyzing)).toBe(false);
    expect(get(s.isOptimizing)).toBe(false);
    calls[0].onToken(' late');
    calls[1].onToken('{"contact":{}}');
    calls[0].resolve();
    calls[1].reject(new Error('boom'));
    await Promise.all([analysing, optimising]);
    expect(get(s.jobAnalysis)).toBe('Old analysis');
    expect(get(s.optimizedCVJson)).toBe('');
    expect(get(s.matchData)).toBeNull();
    expect(get(s.jobDescText)).toBe('Old job');
  });

  it('tells the cover letter of every job analysed or opened, after the job fields hold it', async () => {
    const { jobAnalysed } = await import('../../app/job');
    const seen: string[] = [];
    const stop = jobAnalysed.subscribe(() => seen.push(get(s.jobDescText)));
    s.savedAnalyses.put({ id: 'old', jobTitle: 'Old', company: 'Co', jobDescText: 'Old job', analysis: 'Old analysis', savedAt: 1 });
    const analysing = jobs.analyzeJob();
    jobs.openSavedAnalysis('old');
    calls[0].resolve();
    await analysing;
    stop();
    expect(seen).toEqual(['Build pipelines.', 'Build pipelines.', 'Old job']);
  });

  it('drops a CV still streaming for the previous job when the job is analysed again', async () => {
    const first = jobs.analyzeJob();
    calls[0].resolve();
    await first;
    const optimising = jobs.optimizeCv(null);
    const second = jobs.analyzeJob();
    calls[1].onToken('stale CV');
    calls[1].resolve();
    await optimising;
    expect(get(s.optimizedCVJson)).toBe('');
    expect(get(s.isOptimizing)).toBe(false);
    expect(get(s.isAnalyzing)).toBe(true);
    calls[2].resolve();
    await second;
  });
});

describe('CV optimisation', () => {
  it('streams into the CV reply and shows a failure text that does not parse as a CV', async () => {
    const done = jobs.optimizeCv(null);
    expect(calls[0].message).toContain('=== JOB ===\n\nBuild pipelines.');
    expect(get(s.isOptimizing)).toBe(true);
    calls[0].onToken('{"contact"');
    expect(get(s.optimizedCVJson)).toBe('{"contact"');
    calls[0].reject('');
    await done;
    expect(get(s.optimizedCVJson)).toBe('Error: CV optimization failed');
    expect(get(s.isOptimizing)).toBe(false);
  });

  const CV = JSON.stringify({ contact: { name: 'Ann Lee' }, summary: 'Builds pipelines.', experience: [] });
  it.each([
    ['a failed request shows its error', ['{"contact"'], new Error('Request failed: 529'), 'Error: Request failed: 529'],
    ['a failure without text shows the fallback', [], '', 'Error: CV optimization failed'],
    ['a reply that is no CV says so', ['Sorry, I cannot', ' help with that.'], null, jobs.NOT_A_CV],
    ['a CV that parses shows nothing', [CV], null, ''],
    ['a CV that begins "Error: " is still a CV', ['Error: ', '```json\n' + CV + '\n```'], null, ''],
  ])('under the button: %s', async (_label, fragments, error, shown) => {
    const done = jobs.optimizeCv(null);
    for (const f of fragments) calls[0].onToken(f);
    expect(get(jobs.cvFailure)).toBe('');
    if (error === null) calls[0].resolve();
    else calls[0].reject(error);
    await done;
    expect(get(jobs.cvFailure)).toBe(shown);
    // Asking again clears it while the new request runs.
    void jobs.optimizeCv(null);
    expect(get(jobs.cvFailure)).toBe('');
  });
});

describe('saved analyses', () => {
  it('saves the description the analysis was made for, newest first, keeping 50', async () => {
    const done = jobs.analyzeJob();
    calls[0].onToken('Analysis A');
    calls[0].resolve();
    await done;
    s.jobDescText.set('Edited afterwards');
    s.jobTitle.set('Engineer');
    expect(jobs.saveCurrentAnalysis()).toBe(true);
    expect(get(s.savedAnalyses)[0]).toMatchObject({
      jobTitle: 'Engineer',
      company: '',
      jobDescText: 'Build pipelines.',
      analysis: 'Analysis A',
    });

    for (let i = 0; i < 51; i++) jobs.saveCurrentAnalysis();
    const stored = JSON.parse(storage.getItem('corvane_saved_analyses')!);
    expect(stored).toHaveLength(50);
    expect(new Set(stored.map((a: { id: string }) => a.id)).size).toBe(50);
  });

  it('saves nothing without an analysis', () => {
    expect(jobs.saveCurrentAnalysis()).toBe(false);
    expect(get(s.savedAnalyses)).toEqual([]);
  });

  it('deletes only when the user says yes', async () => {
    s.savedAnalyses.put({ id: 'a', jobTitle: '', company: '', jobDescText: 'd', analysis: 'x', savedAt: 1 });
    confirmAnswer.mockResolvedValueOnce(false);
    expect(await jobs.deleteSavedAnalysis('a')).toBe(false);
    expect(get(s.savedAnalyses)).toHaveLength(1);
    expect(confirmAnswer).toHaveBeenLastCalledWith('Are you sure you want to delete this saved analysis?');
    confirmAnswer.mockResolvedValueOnce(true);
    expect(await jobs.deleteSavedAnalysis('a')).toBe(true);
    expect(get(s.savedAnalyses)).toEqual([]);
    expect(storage.getItem('corvane_saved_analyses')).toBe('[]');
  });

  it('keeps the list when the stored value is not a list of records', () => {
    s.savedAnalyses.put({ id: 'a', jobTitle: '', company: '', jobDescText: 'd', analysis: 'x', savedAt: 1 });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    storage.setItem('corvane_saved_analyses', '{"not": "a list"}');
    jobs.loadSavedAnalyses();
    expect(log).toHaveBeenCalledWith('Failed to load saved analyses:', expect.any(String));
    log.mockRestore();
    expect(get(s.savedAnalyses)).toHaveLength(1);
  });

  it('opens an entry whose fields were stored with the wrong types as empty text', () => {
    storage.setItem('corvane_saved_analyses', JSON.stringify([{ id: 'x', jobTitle: 5, company: null, jobDescText: 'D', analysis: ['a'] }]));
    jobs.loadSavedAnalyses();
    jobs.openSavedAnalysis('x');
    expect([get(s.jobTitle), get(s.jobCompany), get(s.jobDescText), get(s.jobAnalysis)]).toEqual(['', '', 'D', '']);
  });
});
