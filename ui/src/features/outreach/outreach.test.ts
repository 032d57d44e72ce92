import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../app/ask', () => ({ ask: vi.fn() }));

import { ask } from '../../app/ask';
import { memoryStorage } from '../../lib/testing/fakes';
import { resumeText } from '../../app/documentStore';
import {
  OUTREACH_FAILURE,
  OUTREACH_SYSTEM_PROMPT,
  canGenerateOutreach,
  generateOutreach,
  isGeneratingOutreach,
  messagePreview,
  openOutreach,
  outreachCompany,
  outreachContext,
  outreachDraft,
  outreachPrompt,
  outreachType,
  recentMessages,
  recipientName,
  recipientTitle,
  relativeTime,
  saveOutreach,
  senderDetails,
  type OutreachMessage,
  type OutreachType,
} from './outreach';

const sendMock = vi.mocked(ask);
let storage: Storage;

beforeEach(() => {
  storage = memoryStorage();
  vi.stubGlobal('localStorage', storage);
  recentMessages.clear();
  outreachDraft.replace('');
  sendMock.mockReset();
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const jane = { recipientName: 'Jane Smith', recipientTitle: 'Engineering Manager', company: 'Google' };
const RESUME = 'Ada Lovelace\nSenior Engineer\nLondon';

describe('sender details', () => {
  it.each([
    ['no resume', null, 'the candidate', 'a professional'],
    ['an empty resume', '', 'the candidate', 'a professional'],
    ['only blank lines', '\n  \n\t\n', 'the candidate', 'a professional'],
    ['one line', '  Ada Lovelace  ', 'Ada Lovelace', 'a professional'],
    ['leading blank lines', '\n\n  Ada Lovelace\n \n  Senior Engineer \nLondon', 'Ada Lovelace', 'Senior Engineer'],
    ['Windows line ends', 'Ada Lovelace\r\nSenior Engineer\r\n', 'Ada Lovelace', 'Senior Engineer'],
    ['a 79-character headline', `Ada\n${'h'.repeat(79)}`, 'Ada', 'h'.repeat(79)],
    ['an 80-character headline', `Ada\n${'h'.repeat(80)}`, 'Ada', 'a professional'],
  ])('%s', (_label, resume, name, headline) => {
    expect(senderDetails(resume)).toEqual({ name, headline });
  });
});

describe('outreach prompts', () => {
  it.each<[OutreachType, string, string]>([
    [
      'connection_request',
      'Write a professional LinkedIn connection request message.',
      'Keep under 200 characters, professional but warm, mention reason for connecting.',
    ],
    [
      'follow_up',
      'Write a professional follow-up email after applying for a position.',
      'Under 150 words, express continued interest, reference the application.',
    ],
    [
      'thank_you',
      'Write a professional thank you email after an interview.',
      'Under 200 words, reference specific discussion points, reiterate interest.',
    ],
    [
      'cold_outreach',
      'Write a professional cold outreach message requesting an informational interview.',
      "Under 150 words, explain why you're reaching out and what you hope to learn.",
    ],
  ])('%s, with and without notes', (type, opening, guidelines) => {
    const base = `${opening}\nFrom: Ada Lovelace (Senior Engineer).\nTo: Jane Smith, Engineering Manager at Google.\nGuidelines: ${guidelines}`;
    expect(outreachPrompt(type, jane, '  met at RustConf \n', RESUME)).toBe(`${base}\nAdditional context: met at RustConf`);
    expect(outreachPrompt(type, jane, ' \n ', RESUME)).toBe(base);
  });

  it('without a resume or a title: the candidate, and the name runs straight into " at "', () => {
    const prompt = outreachPrompt('connection_request', { recipientName: ' Jane ', recipientTitle: '', company: 'Google' }, '', null);
    expect(prompt.split('\n').slice(1, 3)).toEqual(['From: the candidate (a professional).', 'To:  Jane ,  at Google.']);
  });

  it('is sent with the networking system prompt; a failure leaves the fixed text and is logged', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    resumeText.set(RESUME);
    outreachType.set('thank_you');
    recipientName.set('Jane Smith');
    recipientTitle.set('Engineering Manager');
    outreachCompany.set('Google');
    outreachContext.set('');
    sendMock.mockImplementation(async ({ onToken }) => {
      onToken('Dear Jane');
      throw new Error('Request failed: 401');
    });
    await generateOutreach();
    expect(sendMock).toHaveBeenCalledWith({
      prompt: outreachPrompt('thank_you', jane, '', RESUME),
      system: OUTREACH_SYSTEM_PROMPT,
      feature: 'outreach',
      onToken: expect.any(Function),
      signal: expect.any(AbortSignal),
    });
    expect([get(outreachDraft.text), get(isGeneratingOutreach)]).toEqual([OUTREACH_FAILURE, false]);
    expect(error).toHaveBeenCalledWith('Failed to generate outreach message:', new Error('Request failed: 401'));
  });

  it.each([
    ['name and company', 'Jane', 'Google', false, true],
    ['a blank company', 'Jane', '  ', false, false],
    ['a blank name', ' ', 'Google', false, false],
    ['a generation running', 'Jane', 'Google', true, false],
  ])('generating with %s', (_label, name, company, busy, allowed) => {
    expect(canGenerateOutreach(name, company, busy)).toBe(allowed);
  });
});

describe('relative time', () => {
  const now = new Date(2026, 11, 15, 12, 0, 0).getTime();
  const s = 1000;
  const m = 60 * s;
  const h = 60 * m;
  const d = 24 * h;
  it.each([
    [0, 'Just now'],
    [59 * s + 999, 'Just now'],
    [60 * s, '1m ago'],
    [90 * s, '1m ago'],
    [59 * m + 59 * s, '59m ago'],
    [60 * m, '1h ago'],
    [23 * h + 59 * m, '23h ago'],
    [24 * h, '1d ago'],
    [6 * d + 23 * h, '6d ago'],
    [7 * d, 'Dec 8'],
    [8 * d, 'Dec 7'],
    [20 * d, 'Nov 25'],
  ])('%i ms ago reads "%s"', (ago, text) => {
    expect(relativeTime(now - ago, now)).toBe(text);
  });

  it('shows nothing for a stored time that is not a number', () => {
    expect(relativeTime(Number('x'), now)).toBe('');
  });
});

describe('recent messages', () => {
  function fill(text: string) {
    outreachType.set('follow_up');
    recipientName.set('  Jane Smith ');
    recipientTitle.set(' Manager ');
    outreachCompany.set(' Google ');
    outreachContext.set('notes');
    outreachDraft.text.set(text);
  }

  it('every save adds a new entry first, with the fields trimmed', () => {
    fill('Hello Jane');
    expect(saveOutreach(1000)).toBe(true);
    expect(saveOutreach(2000)).toBe(true);
    const stored = JSON.parse(storage.getItem('corvane_outreach_messages')!) as OutreachMessage[];
    expect(stored.map((e) => e.generatedAt)).toEqual([2000, 1000]);
    expect(stored[0]).toMatchObject({
      type: 'follow_up',
      recipientName: 'Jane Smith',
      recipientTitle: 'Manager',
      company: 'Google',
      content: 'Hello Jane',
    });
    expect(stored[0].id).not.toBe(stored[1].id);
  });

  it('an empty message is not saved', () => {
    fill('');
    expect(saveOutreach()).toBe(false);
    expect(get(recentMessages)).toEqual([]);
  });

  it('keeps 20: the 21st pushes the oldest out, and a longer stored list loads cut to 20', () => {
    fill('m');
    for (let i = 0; i < 21; i++) saveOutreach(i);
    expect(get(recentMessages).map((e) => e.generatedAt)).toEqual(Array.from({ length: 20 }, (_, i) => 20 - i));
    const long = Array.from({ length: 25 }, (_, i) => ({ id: `x${i}`, type: 'follow_up', content: 'c', generatedAt: i }));
    storage.setItem('corvane_outreach_messages', JSON.stringify(long));
    expect(recentMessages.load().map((e) => e.id)).toEqual(long.slice(0, 20).map((e) => e.id));
  });

  it('opening one restores its fields and text but not the notes, and drops a running generation', async () => {
    fill('Saved text');
    saveOutreach(1000);
    const saved = get(recentMessages)[0];
    let push: (f: string) => void = () => {};
    sendMock.mockImplementation(({ onToken }) => {
      push = onToken;
      return new Promise(() => {});
    });
    outreachType.set('cold_outreach');
    recipientName.set('Bob');
    outreachContext.set('other notes');
    void generateOutreach();
    push('Hi Bob');
    openOutreach(saved);
    push(', more');
    expect([get(outreachDraft.text), get(outreachType), get(recipientName), get(outreachContext), get(isGeneratingOutreach)]).toEqual([
      'Saved text',
      'follow_up',
      'Jane Smith',
      'other notes',
      false,
    ]);
  });

  it.each([
    ['a'.repeat(80), 'a'.repeat(80)],
    ['a'.repeat(81), `${'a'.repeat(80)}...`],
  ])('previews %s', (content, preview) => {
    expect(messagePreview(content)).toBe(preview);
  });
});
