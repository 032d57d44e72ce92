// Networking messages: the sender taken from the resume, the four kinds of
// message, the draft being written (kept for the whole run) and the short list
// of recent messages in local storage.

import { get, writable } from 'svelte/store';
import { asText, copyToClipboard, createDraft } from '../../lib/draft';
import { createSavedList } from '../../lib/savedList';
import { ask } from '../../app/ask';
import { resumeText } from '../../app/documentStore';

export type OutreachType = 'connection_request' | 'follow_up' | 'thank_you' | 'cold_outreach';

export interface OutreachKind {
  type: OutreachType;
  label: string;
  /** The badge colour, a CSS colour. */
  colour: string;
  /** The first line of the prompt. */
  opening: string;
  guidelines: string;
}

/** The tabs of the panel, in order; the first is selected at first. */
export const OUTREACH_KINDS: readonly OutreachKind[] = [
  {
    type: 'connection_request',
    label: 'Connection',
    colour: '#0a66c2',
    opening: 'Write a professional LinkedIn connection request message.',
    guidelines: 'Keep under 200 characters, professional but warm, mention reason for connecting.',
  },
  {
    type: 'follow_up',
    label: 'Follow-up',
    colour: 'var(--warning)',
    opening: 'Write a professional follow-up email after applying for a position.',
    guidelines: 'Under 150 words, express continued interest, reference the application.',
  },
  {
    type: 'thank_you',
    label: 'Thank You',
    colour: '#22c55e',
    opening: 'Write a professional thank you email after an interview.',
    guidelines: 'Under 200 words, reference specific discussion points, reiterate interest.',
  },
  {
    type: 'cold_outreach',
    label: 'Cold Outreach',
    colour: '#a855f7',
    opening: 'Write a professional cold outreach message requesting an informational interview.',
    guidelines: "Under 150 words, explain why you're reaching out and what you hope to learn.",
  },
];

export function outreachKind(type: unknown): OutreachKind | undefined {
  return OUTREACH_KINDS.find((k) => k.type === type);
}

export const OUTREACH_SYSTEM_PROMPT =
  'You are a professional networking assistant. Write clear, genuine, and professional messages. Output only the message text, no subject lines unless it is an email format. Do not include any preamble or explanation.';

export const OUTREACH_FAILURE = 'Failed to generate message. Please check your API key and try again.';

/** The sender's name and headline: the resume's first two non-blank lines. */
export function senderDetails(resume: string | null): { name: string; headline: string } {
  const lines = (resume ?? '')
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l !== '');
  const name = lines[0] ?? 'the candidate';
  const second = lines[1];
  const length = second === undefined ? 0 : [...second].length;
  const headline = second !== undefined && length >= 1 && length <= 79 ? second : 'a professional';
  return { name, headline };
}

export interface Recipient {
  recipientName: string;
  recipientTitle: string;
  company: string;
}

/** The prompt for one kind of message; the recipient stands as typed. */
export function outreachPrompt(type: OutreachType, recipient: Recipient, context: string, resume: string | null): string {
  const kind = outreachKind(type) ?? OUTREACH_KINDS[0];
  const sender = senderDetails(resume);
  const notes = context.trim();
  return (
    `${kind.opening}\n` +
    `From: ${sender.name} (${sender.headline}).\n` +
    `To: ${recipient.recipientName}, ${recipient.recipientTitle} at ${recipient.company}.\n` +
    `Guidelines: ${kind.guidelines}` +
    (notes ? `\nAdditional context: ${notes}` : '')
  );
}

export interface OutreachMessage extends Recipient {
  id: string;
  type: OutreachType;
  content: string;
  generatedAt: number;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** How long ago `at` was, as the recent list shows it. */
export function relativeTime(at: number, now: number): string {
  // A hand-edited entry may carry no usable time; it shows none rather than "NaN".
  if (!Number.isFinite(at)) return '';
  const seconds = Math.floor((now - at) / 1000);
  if (seconds < 60) return 'Just now';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days}d ago`;
  const date = new Date(at);
  return `${MONTHS[date.getMonth()]} ${date.getDate()}`;
}

/** The start of a message as the recent list shows it. */
export function messagePreview(content: string): string {
  return content.length > 80 ? `${content.slice(0, 80)}...` : content;
}

export const RECENT_SHOWN = 5;

export const recentMessages = createSavedList<OutreachMessage>({
  key: 'corvane_outreach_messages',
  cap: 20,
  logText: 'Failed to load outreach messages:',
});

export const isGeneratingOutreach = writable(false);
export const outreachDraft = createDraft({
  busy: isGeneratingOutreach,
  fallback: OUTREACH_FAILURE,
  failureText: (e) => {
    console.error('Failed to generate outreach message:', e);
    return OUTREACH_FAILURE;
  },
});

export const outreachType = writable<OutreachType>(OUTREACH_KINDS[0].type);
export const recipientName = writable('');
export const recipientTitle = writable('');
export const outreachCompany = writable('');
export const outreachContext = writable('');

export function canGenerateOutreach(name: string, company: string, busy: boolean): boolean {
  return name.trim() !== '' && company.trim() !== '' && !busy;
}

/** "Generate Message". */
export async function generateOutreach(): Promise<void> {
  const recipient = { recipientName: get(recipientName), recipientTitle: get(recipientTitle), company: get(outreachCompany) };
  if (!canGenerateOutreach(recipient.recipientName, recipient.company, get(isGeneratingOutreach))) return;
  const prompt = outreachPrompt(get(outreachType), recipient, get(outreachContext), get(resumeText));
  await outreachDraft.generate((onToken, signal) => ask({ prompt, system: OUTREACH_SYSTEM_PROMPT, feature: 'outreach', onToken, signal }));
}

/** The message's Stop: what was written so far stays in the editor. */
export function stopOutreach(): void {
  outreachDraft.stop();
}

/** Every save adds a new entry first. False when there is nothing to save. */
export function saveOutreach(now = Date.now()): boolean {
  const content = get(outreachDraft.text);
  if (content === '') return false;
  recentMessages.put({
    id: crypto.randomUUID(),
    type: get(outreachType),
    recipientName: get(recipientName).trim(),
    recipientTitle: get(recipientTitle).trim(),
    company: get(outreachCompany).trim(),
    content,
    generatedAt: now,
  });
  return true;
}

/** Shows a recent message again; the notes stay, a running generation is dropped. */
export function openOutreach(message: OutreachMessage): void {
  outreachDraft.replace(asText(message.content));
  outreachType.set(outreachKind(message.type)?.type ?? OUTREACH_KINDS[0].type);
  recipientName.set(asText(message.recipientName));
  recipientTitle.set(asText(message.recipientTitle));
  outreachCompany.set(asText(message.company));
}

export function copyOutreach(): Promise<boolean> {
  const text = get(outreachDraft.text);
  return text ? copyToClipboard(text, 'Failed to copy:') : Promise.resolve(false);
}
