import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../app/ask', () => ({ ask: vi.fn() }));

import { ask } from '../../app/ask';
import { heldCall, memoryStorage, type HeldCall } from '../../lib/testing/fakes';
import { resumeText } from '../../app/documentStore';
import {
  analyzeDebrief,
  canAnalyze,
  debriefAnalysis,
  debriefCompany,
  debriefInterviewer,
  debriefPrompt,
  debriefRole,
  debriefRow,
  debriefText,
  isDebriefing,
  newDebrief,
  openDebrief,
  saveDebrief,
  savedDebriefs,
  type SavedDebrief,
} from './debrief';

const sendMock = vi.mocked(ask);
let storage: Storage;
let calls: HeldCall[];

const SECTIONS =
  '\n\nProvide a thorough analysis with these sections:\n\n' +
  '1. **What Went Well** - Strengths you demonstrated based on what you described\n' +
  '2. **Areas for Improvement** - Specific feedback on your answers and approach\n' +
  '3. **Thank-You Email Draft** - A professional, personalized follow-up email ready to send. Include specific details from the interview to make it memorable.\n' +
  '4. **Follow-Up Questions** - Smart questions you could ask in a follow-up communication\n' +
  '5. **Lessons for Next Time** - Key takeaways and specific areas to practice\n\n' +
  'Be encouraging but honest. Reference specific details from the debrief to make feedback actionable.';

beforeEach(() => {
  storage = memoryStorage();
  vi.stubGlobal('localStorage', storage);
  savedDebriefs.clear();
  newDebrief();
  resumeText.set(null);
  calls = [];
  sendMock.mockReset();
  sendMock.mockImplementation(({ onToken }) => {
    const call = heldCall();
    calls.push(call);
    return call.start(onToken);
  });
});

afterEach(() => vi.unstubAllGlobals());

describe('debrief prompt', () => {
  it('with every field and a resume', () => {
    expect(
      debriefPrompt({ company: 'Acme', interviewer: 'Sarah Chen', role: 'SWE', debriefText: 'They asked about queues.' }, 'Ada\nEngineer'),
    ).toBe(
      'Analyze my post-interview recollection and provide actionable feedback.\n\n' +
        '=== INTERVIEW DEBRIEF ===\nCompany: Acme\nInterviewer: Sarah Chen\nRole: SWE\n\nThey asked about queues.\n=== END DEBRIEF ===' +
        '\n\n=== MY RESUME ===\nAda\nEngineer\n=== END RESUME ===' +
        SECTIONS,
    );
  });

  it.each([
    ['only the account: three empty lines', { company: '', interviewer: '', role: '' }, '\n\n\n'],
    [
      'one field: its line, and empty lines for the others',
      { company: '', interviewer: 'Sarah Chen', role: '' },
      '\nInterviewer: Sarah Chen\n\n',
    ],
  ])('with %s, and no resume block', (_label, fields, lines) => {
    expect(debriefPrompt({ ...fields, debriefText: 'It went fine.' }, null)).toBe(
      'Analyze my post-interview recollection and provide actionable feedback.\n\n' +
        `=== INTERVIEW DEBRIEF ===\n${lines}\nIt went fine.\n=== END DEBRIEF ===` +
        SECTIONS,
    );
  });

  it.each([
    ['an account', 'It went fine.', false, true],
    ['an account of spaces', '   \n ', false, false],
    ['an analysis running', 'It went fine.', true, false],
  ])('analysing with %s', (_label, account, busy, allowed) => {
    expect(canAnalyze(account, busy)).toBe(allowed);
  });

  it('goes through the chat command without a screenshot; a failure is shown as the answer', async () => {
    debriefText.set('It went fine.');
    const running = analyzeDebrief();
    expect(sendMock).toHaveBeenCalledWith({
      prompt: debriefPrompt({ company: '', interviewer: '', role: '', debriefText: 'It went fine.' }, null),
      feature: 'debrief',
      onToken: expect.any(Function),
      signal: expect.any(AbortSignal),
    });
    calls[0].send('## What');
    await calls[0].fail('');
    await running;
    expect([get(debriefAnalysis), get(isDebriefing)]).toEqual(['Error: Analysis failed', false]);
  });
});

describe('saved debriefs', () => {
  function fill(company: string, role: string, account = 'It went fine.', analysis = '## Well done') {
    debriefCompany.set(company);
    debriefRole.set(role);
    debriefInterviewer.set('Sarah');
    debriefText.set(account);
    debriefAnalysis.set(analysis);
  }

  it('saves only with an account and an answer, newest first, 50 at most', () => {
    fill('Acme', 'SWE', '', '## x');
    expect(saveDebrief()).toBe(false);
    fill('Acme', 'SWE', 'notes', '');
    expect(saveDebrief()).toBe(false);
    for (let i = 0; i < 51; i++) {
      fill(`Company ${i}`, 'SWE');
      expect(saveDebrief(i)).toBe(true);
    }
    const stored = JSON.parse(storage.getItem('corvane_saved_debriefs')!) as SavedDebrief[];
    expect(stored).toHaveLength(50);
    expect([stored[0].company, stored.at(-1)!.company]).toEqual(['Company 50', 'Company 1']);
    expect(stored[0]).toMatchObject({
      interviewer: 'Sarah',
      role: 'SWE',
      debriefText: 'It went fine.',
      analysis: '## Well done',
      savedAt: 50,
    });
  });

  it('saving while the answer streams keeps the part received so far', async () => {
    debriefText.set('It went fine.');
    void analyzeDebrief();
    calls[0].send('## What Went Well');
    expect(saveDebrief(1)).toBe(true);
    expect(get(savedDebriefs)[0].analysis).toBe('## What Went Well');
  });

  it('opening a saved debrief or "New" drops a running analysis', async () => {
    fill('Acme', 'SWE');
    saveDebrief(1);
    const id = get(savedDebriefs)[0].id;
    fill('Other', 'PM', 'Different interview', '');
    void analyzeDebrief();
    calls[0].send('Fragment of the other one');
    expect(openDebrief(id)).toBe(true);
    calls[0].send(' and more');
    expect([get(debriefCompany), get(debriefRole), get(debriefText), get(debriefAnalysis), get(isDebriefing)]).toEqual([
      'Acme',
      'SWE',
      'It went fine.',
      '## Well done',
      false,
    ]);

    void analyzeDebrief();
    newDebrief();
    calls[1].send('late');
    expect([get(debriefCompany), get(debriefInterviewer), get(debriefText), get(debriefAnalysis), get(isDebriefing)]).toEqual([
      '',
      '',
      '',
      '',
      false,
    ]);
    expect(openDebrief('missing')).toBe(false);
  });

  it.each([
    [{ company: 'Acme', role: 'SWE' }, 'Acme - SWE'],
    [{ company: '', role: '' }, 'Unknown - Interview'],
  ])('%o is listed as "%s"', (fields, title) => {
    expect(debriefRow({ id: 'x', interviewer: '', debriefText: '', analysis: '', savedAt: 0, ...fields }).title).toBe(title);
  });
});
