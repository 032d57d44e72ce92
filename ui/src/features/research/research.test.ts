import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/ai', () => ({ sendMessage: vi.fn(), sendMessageWithSearch: vi.fn() }));
vi.mock('./search', () => ({ searchWeb: vi.fn(), searchCompany: vi.fn() }));
vi.mock('../../platform/dialog', () => ({ confirm: vi.fn() }));

import { sendMessage, sendMessageWithSearch } from '../../lib/ai';
import type { TokenHandler } from '../../lib/stream';
import { confirm } from '../../platform/dialog';
import { memoryStorage } from '../../lib/memoryStorage';
import { resumeText } from '../../app/documentStore';
import { defaultSettings, settings } from '../../app/settings';
import { interviewerPrompt } from './prompts';
import {
  askFollowUp,
  deleteSaved,
  DELETE_QUESTION,
  loadSavedResearch,
  newResearch,
  openSaved,
  researchCompany,
  researchInterviewer,
  saveResearch,
  savedResearch,
  stopResearch,
} from './research';
import { searchCompany, searchWeb } from './search';
import {
  activeTab,
  companyResult,
  followUpMessages,
  interviewerResult,
  isFollowUpStreaming,
  isResearching,
  isSearchingWeb,
  profile,
  SAVED_RESEARCH_KEY,
  savedProfiles,
  talkingPoints,
  webSearchResults,
} from './store';

type Call = (message: string, screenshot: string | null | undefined, onToken: TokenHandler) => Promise<string>;
const withSearch = vi.mocked(sendMessageWithSearch as Call);
const plain = vi.mocked(sendMessage as Call);

/** A streaming call the test drives: `send` fragments, then `finish` or `fail`. */
function pending() {
  let onToken: TokenHandler = () => {};
  let resolve: (v: string) => void = () => {};
  let reject: (e: unknown) => void = () => {};
  const call: Call = (_m, _s, t) => {
    onToken = t;
    return new Promise<string>((res, rej) => ((resolve = res), (reject = rej)));
  };
  return { call, send: (f: string) => onToken(f), finish: () => resolve(''), fail: (e: unknown) => reject(e) };
}

const streams =
  (...fragments: string[]): Call =>
  async (_m, _s, onToken) => {
    for (const f of fragments) onToken(f);
    return fragments.join('');
  };

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  // With a key of the user's own, every question reaches the core's commands.
  settings.set({ ...defaultSettings(), anthropicKey: 'sk-ant-test' });
  newResearch();
  profile.set({ name: 'Sarah Chen', company: 'Acme', role: 'EM', notes: '' });
});

afterEach(() => {
  vi.resetAllMocks();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('researching', () => {
  it('streams the provider-search answer into the interviewer result', async () => {
    withSearch.mockImplementation(streams('## Sarah', ' Chen'));
    await researchInterviewer();
    expect(withSearch.mock.calls[0][0]).toBe(interviewerPrompt(get(profile)));
    expect(get(interviewerResult)).toBe('## Sarah Chen');
    expect(get(isResearching)).toBe(false);
    expect(searchWeb).not.toHaveBeenCalled();
  });

  it('falls back to the core search and pastes its hits into the prompt', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    withSearch.mockRejectedValue(new Error('web search unsupported'));
    const sets = [{ query: 'Acme interview', results: [{ title: 'T', snippet: 'S', url: 'https://u.example' }] }];
    vi.mocked(searchCompany).mockResolvedValue(sets);
    plain.mockImplementation(streams('Brief'));
    await researchCompany();
    expect(searchCompany).toHaveBeenCalledWith('Acme', 'EM');
    expect(plain.mock.calls[0][0]).toMatch(
      /\n\n=== WEB SEARCH RESULTS ===\n\nSearch: "Acme interview"\n- T: S \(https:\/\/u\.example\)\n=== END SEARCH RESULTS ===\n$/,
    );
    expect(get(companyResult)).toBe('Brief');
    expect(get(activeTab)).toBe('company');
    expect(get(webSearchResults)).toEqual(sets);
    expect(get(isSearchingWeb)).toBe(false);
    expect(warn).toHaveBeenCalledWith('Native AI search failed, falling back to DuckDuckGo:', expect.any(Error));
  });

  it('with both searches failing answers from the model alone, and shows a failing model as an error', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    withSearch.mockRejectedValue(new Error('no search'));
    vi.mocked(searchWeb).mockRejectedValue(new Error('offline'));
    plain.mockImplementationOnce(streams('From memory'));
    await researchInterviewer();
    expect(plain.mock.calls[0][0]).toBe(interviewerPrompt(get(profile)));
    expect(get(interviewerResult)).toBe('From memory');
    expect(warn).toHaveBeenCalledWith('DuckDuckGo search also failed, continuing with AI knowledge only:', expect.any(Error));

    plain.mockRejectedValueOnce({});
    await researchInterviewer();
    expect(get(interviewerResult)).toBe('Error: Research failed');
    expect(get(isResearching)).toBe(false);
  });

  it('a new interviewer research drops the talking points from the screen, the follow-ups and the save; company research keeps them', async () => {
    talkingPoints.set('Talk about queues with Sarah');
    withSearch.mockImplementation(streams('Company brief'));
    await researchCompany();
    expect(get(talkingPoints)).toBe('Talk about queues with Sarah');

    profile.set({ name: 'Bo Park', company: 'Acme', role: 'EM', notes: '' });
    withSearch.mockImplementation(streams('## Bo Park'));
    await researchInterviewer();
    expect(get(talkingPoints)).toBe('');
    plain.mockImplementation(streams('Sure'));
    await askFollowUp('What should I mention?');
    expect(plain.mock.calls[0][0]).not.toContain('Talk about queues');
    vi.stubGlobal('localStorage', memoryStorage());
    saveResearch();
    expect(get(savedProfiles)[0]).toMatchObject({ profile: { name: 'Bo Park' }, talkingPoints: '' });
  });
});

describe('stopping', () => {
  it('keeps the research that arrived, frees the panel at once and searches no further', async () => {
    const stream = pending();
    withSearch.mockImplementation(stream.call);
    const run = researchInterviewer();
    await vi.waitFor(() => expect(withSearch).toHaveBeenCalled());
    stream.send('## Sarah');
    stream.send(' Chen leads');
    stopResearch();
    await run;
    expect(get(interviewerResult)).toBe('## Sarah Chen leads');
    expect(get(isResearching)).toBe(false);
    expect(searchWeb).not.toHaveBeenCalled();
    expect(plain).not.toHaveBeenCalled();
  });
});

describe('request guard', () => {
  it('"New Research" silences a research still streaming', async () => {
    const stream = pending();
    withSearch.mockImplementation(stream.call);
    const run = researchInterviewer();
    stream.send('Part one');
    expect(get(interviewerResult)).toBe('Part one');
    newResearch();
    expect(get(isResearching)).toBe(false);
    stream.send(' late');
    stream.finish();
    await run;
    expect(get(interviewerResult)).toBe('');
    expect(get(isResearching)).toBe(false);
  });

  it('a follow-up answer never lands in a saved entry opened meanwhile', async () => {
    interviewerResult.set('IR');
    const stream = pending();
    plain.mockImplementation(stream.call);
    const asked = askFollowUp('  Why?  ');
    expect(get(followUpMessages).map((m) => [m.role, m.content])).toEqual([
      ['user', 'Why?'],
      ['assistant', ''],
    ]);
    expect(plain.mock.calls[0][0]).toContain('=== CONVERSATION HISTORY ===\nUser: Why?\n\n=== END CONVERSATION ===');
    stream.send('Because');

    const saved = {
      id: 's1',
      profile: { name: 'Bo', company: 'Initech', role: '', notes: '' },
      interviewerResult: 'Old',
      companyResult: '',
      talkingPoints: '',
      followUpMessages: [{ id: 'f1', role: 'user' as const, content: 'Earlier', timestamp: 1 }],
      savedAt: 1,
    };
    openSaved(saved);
    stream.send(' of this');
    stream.fail(new Error('late failure'));
    await asked;
    expect(get(followUpMessages)).toEqual(saved.followUpMessages);
    expect(get(isFollowUpStreaming)).toBe(false);
    expect(get(profile).name).toBe('Bo');
  });

  it('researching the company keeps a follow-up streaming into its own message', async () => {
    interviewerResult.set('IR');
    const follow = pending();
    plain.mockImplementationOnce(follow.call);
    const asked = askFollowUp('Team size?');
    withSearch.mockImplementation(streams('Company brief'));
    await researchCompany();
    follow.send('About ten');
    follow.finish();
    await asked;
    expect(get(followUpMessages).map((m) => m.content)).toEqual(['Team size?', 'About ten']);
    expect(get(companyResult)).toBe('Company brief');
  });
});

describe('saved research', () => {
  it.each([
    ['not JSON', '{oops'],
    ['an object', '{"id":"x"}'],
    ['a list of texts', '["a","b"]'],
  ])('a stored value that is %s leaves the list empty and is logged', (_, raw) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    savedProfiles.replace([]);
    vi.stubGlobal('localStorage', memoryStorage({ [SAVED_RESEARCH_KEY]: raw }));
    loadSavedResearch();
    expect(get(savedResearch)).toEqual([]);
    expect(log).toHaveBeenCalledWith('Failed to load saved profiles:', expect.any(String));
  });

  it('entries with missing or wrong fields read as empty, and open without breaking', () => {
    const storage = memoryStorage({
      [SAVED_RESEARCH_KEY]: JSON.stringify([
        {
          id: 'a',
          profile: { name: 7, company: 'Acme' },
          interviewerResult: 'IR',
          followUpMessages: [{ role: 'user', content: 'Q' }, 'junk', { role: 'system', content: 'x' }],
        },
        { id: 'b' },
        { profile: { name: 'No id' } },
        { profile: { name: 'No id either' } },
        { id: 'a', profile: { name: 'Same id' } },
      ]),
    });
    vi.stubGlobal('localStorage', storage);
    loadSavedResearch();
    expect(get(savedResearch).map((e) => e.id)).toEqual(['a', 'b']);
    const [a, b] = get(savedResearch);
    expect(a.profile).toEqual({ name: '', company: 'Acme', role: '', notes: '' });
    expect(a.followUpMessages.map((m) => [m.role, m.content])).toEqual([['user', 'Q']]);
    expect(b).toMatchObject({ id: 'b', interviewerResult: '', companyResult: '', talkingPoints: '', followUpMessages: [] });
    openSaved(a);
    expect(get(interviewerResult)).toBe('IR');
    expect(get(followUpMessages)).toHaveLength(1);
  });

  it('saves newest first to local storage, and deletes only when confirmed', async () => {
    const storage = memoryStorage();
    vi.stubGlobal('localStorage', storage);
    savedProfiles.replace([]);
    interviewerResult.set('IR');
    expect(saveResearch()).toBe(true);
    profile.set({ name: '', company: 'Globex', role: '', notes: '' });
    expect(saveResearch()).toBe(true);
    const stored = JSON.parse(storage.getItem(SAVED_RESEARCH_KEY)!);
    expect(stored.map((e: { profile: { company: string } }) => e.profile.company)).toEqual(['Globex', 'Acme']);

    profile.set({ name: '', company: '', role: '', notes: 'only notes' });
    expect(saveResearch()).toBe(false);

    vi.mocked(confirm).mockResolvedValueOnce(false);
    expect(await deleteSaved(stored[0].id)).toBe(false);
    expect(get(savedProfiles)).toHaveLength(2);
    vi.mocked(confirm).mockResolvedValueOnce(true);
    expect(await deleteSaved(stored[0].id)).toBe(true);
    expect(vi.mocked(confirm).mock.calls.map((c) => c[0])).toEqual([DELETE_QUESTION, DELETE_QUESTION]);
    expect(JSON.parse(storage.getItem(SAVED_RESEARCH_KEY)!).map((e: { id: string }) => e.id)).toEqual([stored[1].id]);
  });
});

it('talking points need the interviewer profile and a resume', async () => {
  const { generateTalkingPoints } = await import('./research');
  const { talkingPoints } = await import('./store');
  plain.mockImplementation(streams('TP'));
  interviewerResult.set('IR');
  resumeText.set(null);
  await generateTalkingPoints();
  expect(plain).not.toHaveBeenCalled();
  resumeText.set('My CV');
  await generateTalkingPoints();
  expect(plain.mock.calls[0][0]).toContain('=== MY RESUME ===\nMy CV\n=== END RESUME ===');
  expect(get(talkingPoints)).toBe('TP');
  await flush();
});
