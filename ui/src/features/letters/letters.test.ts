import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../app/ask', () => ({ ask: vi.fn() }));

import { ask } from '../../app/ask';
import { heldCall, memoryStorage, type HeldCall } from '../../lib/testing/fakes';
import { resumeText } from '../../app/documentStore';
import { jobCompany, jobDescText, jobTitle, markJobAnalysed } from '../../app/job';
import {
  COVER_LETTER_SYSTEM_PROMPT,
  canGenerateLetter,
  coverLetterPrompt,
  coverLetters,
  deleteCoverLetter,
  editingLetterId,
  generateCoverLetter,
  isGeneratingLetter,
  letterCompany,
  letterDraft,
  letterJobDescription,
  letterJobTitle,
  letterRow,
  openCoverLetter,
  saveCoverLetter,
  type SavedCoverLetter,
} from './letters';

const sendMock = vi.mocked(ask);
let storage: Storage;
let calls: HeldCall[];

beforeEach(() => {
  storage = memoryStorage();
  vi.stubGlobal('localStorage', storage);
  coverLetters.clear();
  letterDraft.replace('');
  editingLetterId.set(null);
  letterJobTitle.set('Platform Engineer');
  letterCompany.set('Acme');
  letterJobDescription.set('Build the platform.');
  resumeText.set('Ada Lovelace\nEngineer');
  calls = [];
  sendMock.mockReset();
  sendMock.mockImplementation(({ onToken }) => {
    const call = heldCall();
    calls.push(call);
    return call.start(onToken);
  });
});

afterEach(() => vi.unstubAllGlobals());

const stored = () => JSON.parse(storage.getItem('corvane_cover_letters') ?? '[]') as SavedCoverLetter[];

async function generate(text: string): Promise<void> {
  const done = generateCoverLetter();
  calls.at(-1)!.send(text);
  await calls.at(-1)!.finish();
  await done;
}

describe('cover letter prompt', () => {
  it('holds every part, in order', () => {
    expect(coverLetterPrompt({ title: 'Staff SWE', company: 'Acme', description: 'Own the API.' }, 'Ada Lovelace\nEngineer')).toBe(
      'Write a professional cover letter for the following job. Use my resume to highlight relevant experience.\n\n' +
        '=== JOB ===\nTitle: Staff SWE\nCompany: Acme\nDescription: Own the API.\n\n' +
        '=== MY RESUME ===\nAda Lovelace\nEngineer\n\n' +
        'Guidelines:\n- Professional but personable tone\n- Highlight 2-3 specific experiences that match the job requirements\n' +
        '- Keep it under 400 words\n- Address specific company or role details when possible\n' +
        '- Do NOT include placeholder brackets like [Your Name] - use actual details from the resume',
    );
  });

  it('keeps the title and company lines when they are empty', () => {
    const prompt = coverLetterPrompt({ title: '', company: '', description: 'Own the API.' }, 'R');
    expect(prompt).toContain('\n=== JOB ===\nTitle: \nCompany: \nDescription: Own the API.\n\n');
  });

  it('is sent with the cover letter system prompt', async () => {
    await generate('Dear Acme,');
    expect(sendMock).toHaveBeenCalledWith({
      prompt: coverLetterPrompt(
        { title: 'Platform Engineer', company: 'Acme', description: 'Build the platform.' },
        'Ada Lovelace\nEngineer',
      ),
      system: COVER_LETTER_SYSTEM_PROMPT,
      feature: 'letters',
      onToken: expect.any(Function),
      signal: expect.any(AbortSignal),
    });
    expect(get(letterDraft.text)).toBe('Dear Acme,');
  });

  it.each([
    ['a description, a resume, idle', 'Build it.', 'R', false, true],
    ['a blank description', '  \n', 'R', false, false],
    ['no resume', 'Build it.', null, false, false],
    ['a generation running', 'Build it.', 'R', true, false],
  ])('generating with %s: %s', (_label, description, resume, busy, allowed) => {
    expect(canGenerateLetter(description, resume, busy)).toBe(allowed);
  });
});

describe('saving cover letters', () => {
  it('saving twice keeps one entry, its first save time, and moves the edit time', async () => {
    await generate('Dear Acme,');
    expect(saveCoverLetter(1000)).toBe(true);
    letterDraft.text.set('Dear Acme team,');
    saveCoverLetter(5000);
    expect(stored()).toEqual([
      expect.objectContaining({
        jobTitle: 'Platform Engineer',
        company: 'Acme',
        content: 'Dear Acme team,',
        generatedAt: 1000,
        lastEditedAt: 5000,
      }),
    ]);
  });

  it('regenerating and then saving adds a second entry at the top', async () => {
    await generate('First');
    saveCoverLetter(1000);
    await generate('Second');
    expect(get(editingLetterId)).toBeNull();
    saveCoverLetter(2000);
    expect(stored().map((l) => l.content)).toEqual(['Second', 'First']);
  });

  it('a letter opened from the list is updated where it stands', async () => {
    for (const [i, text] of ['Oldest', 'Middle', 'Newest'].entries()) {
      await generate(text);
      saveCoverLetter(1000 * (i + 1));
    }
    openCoverLetter(get(coverLetters)[1]);
    expect([get(letterDraft.text), get(letterJobTitle)]).toEqual(['Middle', 'Platform Engineer']);
    letterDraft.text.set('Middle, edited');
    saveCoverLetter(9000);
    expect(stored().map((l) => [l.content, l.generatedAt, l.lastEditedAt])).toEqual([
      ['Newest', 3000, 3000],
      ['Middle, edited', 2000, 9000],
      ['Oldest', 1000, 1000],
    ]);
  });

  it('a letter of white space is not saved', () => {
    letterDraft.text.set(' \n\t ');
    expect(saveCoverLetter()).toBe(false);
    expect(stored()).toEqual([]);
  });

  it('the 51st letter drops the oldest', () => {
    const letters = Array.from({ length: 50 }, (_, i) => ({
      id: `l${i}`,
      jobTitle: '',
      company: '',
      content: `Letter ${i}`,
      generatedAt: i,
      lastEditedAt: i,
    }));
    coverLetters.replace(letters);
    letterDraft.text.set('New letter');
    saveCoverLetter();
    expect(stored()).toHaveLength(50);
    expect(stored()[0].content).toBe('New letter');
    expect(stored().at(-1)!.id).toBe('l48');
  });

  it('deleting the letter being edited makes the next save a new entry', async () => {
    await generate('Only');
    saveCoverLetter(1000);
    const id = get(editingLetterId)!;
    deleteCoverLetter(id);
    expect(get(editingLetterId)).toBeNull();
    saveCoverLetter(2000);
    expect(stored()).toHaveLength(1);
    expect(stored()[0].id).not.toBe(id);
  });
});

describe('opening a saved letter during a generation', () => {
  it('drops the generation, so its fragments never reach the saved letter', async () => {
    await generate('Saved text');
    saveCoverLetter(1000);
    const saved = get(coverLetters)[0];

    const running = generateCoverLetter();
    calls.at(-1)!.send('New gen');
    openCoverLetter(saved);
    calls.at(-1)!.send('eration');
    await calls.at(-1)!.finish();
    await running;

    expect([get(letterDraft.text), get(isGeneratingLetter)]).toEqual(['Saved text', false]);
    saveCoverLetter(2000);
    expect(stored()).toEqual([expect.objectContaining({ id: saved.id, content: 'Saved text', generatedAt: 1000, lastEditedAt: 2000 })]);
  });
});

describe('fields from the job analysis', () => {
  const fields = () => [get(letterJobTitle), get(letterCompany), get(letterJobDescription)];
  function analyse(title: string, company: string, description: string) {
    jobTitle.set(title);
    jobCompany.set(company);
    jobDescText.set(description);
    markJobAnalysed();
  }

  it('show the latest job analysed; edits and a cleared field stay until the next analysis', () => {
    analyse('Data Engineer', 'Initech', 'Move data.');
    expect(fields()).toEqual(['Data Engineer', 'Initech', 'Move data.']);
    analyse('SRE', 'Globex', 'Keep it up.');
    expect(fields()).toEqual(['SRE', 'Globex', 'Keep it up.']);

    letterJobTitle.set('');
    letterCompany.set('Globex Corp');
    jobTitle.set('Senior SRE');
    jobCompany.set('Globex Inc');
    jobDescText.set('Keep it up, always.');
    expect(fields()).toEqual(['', 'Globex Corp', 'Keep it up, always.']);
    // Editing here never writes back to the job analysis.
    expect([get(jobTitle), get(jobCompany)]).toEqual(['Senior SRE', 'Globex Inc']);

    analyse('Analyst', 'Umbrella', 'Read numbers.');
    expect(fields()).toEqual(['Analyst', 'Umbrella', 'Read numbers.']);
  });
});

describe('saved letter rows', () => {
  it.each([
    [{ jobTitle: 'SWE', company: 'Acme' }, 'SWE', 'Acme · '],
    [{ jobTitle: '', company: '' }, 'Untitled', 'Unknown · '],
    [{ jobTitle: 7, company: null }, 'Untitled', 'Unknown · '],
  ])('%o shows as "%s"', (fields, title, subtitleStart) => {
    const row = letterRow(
      { id: 'x', content: '', generatedAt: Date.UTC(2026, 2, 14, 12), lastEditedAt: 0, ...fields } as unknown as SavedCoverLetter,
      'en-US',
    );
    expect(row.title).toBe(title);
    expect(row.subtitle).toBe(`${subtitleStart}Mar 14`);
  });
});
