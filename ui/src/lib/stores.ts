// The page's shared in-memory state and its only road to the core: the stores
// every view subscribes to, the command wrappers, the chat and capture helpers,
// the settings load/save pair and the one way an answer is streamed into a view.
// Each window runs its own copy, so each window has its own chat.

import { get, writable, type Writable } from 'svelte/store';
import { Channel, invoke } from '../platform/bridge';
import type { ModelId } from './models';

// ---------------------------------------------------------------------------
// Records

export type Role = 'user' | 'assistant';

export interface ChatMessage {
  id: string;
  role: Role;
  content: string;
  /** Milliseconds since the epoch when the message was added. */
  timestamp: number;
  /** Base64 PNG without a data-URL prefix, on user messages only. */
  screenshot?: string;
}

export interface HotkeyConfig {
  toggleOverlay: string;
  captureScreen: string;
  toggleMic: string;
}

/** The core's settings record, under the same keys. */
export interface AppSettings {
  anthropicKey: string;
  geminiKey: string;
  openaiKey: string;
  cloudflareAccountId: string;
  cloudflareApiToken: string;
  selectedModel: ModelId;
  hotkeys: HotkeyConfig;
}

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

export interface SearchResult {
  title: string;
  snippet: string;
  url: string;
}

export interface WebSearchResults {
  query: string;
  results: SearchResult[];
}

export interface ParsedJobListing {
  title: string;
  company: string;
  location: string;
  url: string;
  department: string | null;
  source: string;
}

export interface CareerPage {
  id: string;
  url: string;
  label: string;
  lastCrawledAt: number | null;
}

export interface DiscoveredJob {
  title: string;
  company: string;
  location: string;
  url: string;
  department: string | null;
}

export type PanelKey =
  | 'jobdesc'
  | 'coverletter'
  | 'networking'
  | 'discover'
  | 'research'
  | 'cheatsheet'
  | 'history'
  | 'debrief'
  | 'settings';

// ---------------------------------------------------------------------------
// Settings defaults

export const DEFAULT_HOTKEYS: Readonly<HotkeyConfig> = Object.freeze({
  toggleOverlay: 'Alt+Space',
  captureScreen: 'Alt+S',
  toggleMic: 'Alt+M',
});

/** A fresh copy of the defaults, safe to change. */
export function defaultSettings(): AppSettings {
  return {
    anthropicKey: '',
    geminiKey: '',
    openaiKey: '',
    cloudflareAccountId: '',
    cloudflareApiToken: '',
    selectedModel: 'claude-sonnet',
    hotkeys: { ...DEFAULT_HOTKEYS },
  };
}

// ---------------------------------------------------------------------------
// Stores

export const messages = writable<ChatMessage[]>([]);
export const isStreaming = writable(false);
export const capturedImage = writable<string | null>(null);
export const isCapturing = writable(false);
export const settings = writable<AppSettings>(defaultSettings());
export const whisperAvailable = writable(false);

export const resumeText = writable<string | null>(null);
export const resumeFileName = writable<string | null>(null);
export const isParsingResume = writable(false);
export const cvTemplate = writable<CVTemplate | null>(null);
export const cvTemplateFileName = writable<string | null>(null);
export const isParsingTemplate = writable(false);

export const isRecording = writable(false);
export const transcript = writable('');
export const interimTranscript = writable('');
export const speechError = writable<string | null>(null);
export const isRefiningTranscript = writable(false);
export const confidenceScore = writable(0);
export const fillerWordCount = writable(0);
export const wordsPerMinute = writable(0);
export const totalWords = writable(0);
export const speechStartTime = writable(0);

export const careerPages = writable<CareerPage[]>([]);
export const discoveredJobs = writable<DiscoveredJob[]>([]);
export const isCrawling = writable(false);
export const crawlProgress = writable('');
export const crawlError = writable<string | null>(null);

export const activePanel = writable<PanelKey | null>(null);

// Owned by the career tools, kept here because the shell touches them: the
// rejection handler clears `isAnalyzing`, the navigation sets `mockActive`.
export const isAnalyzing = writable(false);
export const mockActive = writable(false);

/** Opens the panel, or closes it when it is the one already open. */
export function togglePanel(key: PanelKey): void {
  activePanel.update((open) => (open === key ? null : key));
}

// ---------------------------------------------------------------------------
// Command wrappers. A streaming wrapper makes a fresh channel for its one call;
// `onToken` runs once per fragment, in the order the core sent them.

export type TokenHandler = (fragment: string) => void;

export function sendMessage(message: string, screenshot: string | null | undefined, onToken: TokenHandler): Promise<string> {
  return invoke<string>('send_message', { message, screenshot: screenshot ?? null, onToken: new Channel<string>(onToken) });
}

export function sendMessageWithSearch(
  message: string,
  _screenshot: string | null | undefined,
  onToken: TokenHandler,
): Promise<string> {
  // Searching answers are text-only: the image is deliberately not passed on.
  return invoke<string>('send_message_with_search', { message, screenshot: null, onToken: new Channel<string>(onToken) });
}

export function sendStandalonePrompt(message: string, systemPrompt: string, onToken: TokenHandler): Promise<string> {
  return invoke<string>('send_standalone_prompt', { message, systemPrompt, onToken: new Channel<string>(onToken) });
}

export function searchWeb(name: string, company: string, role: string): Promise<WebSearchResults[]> {
  return invoke<WebSearchResults[]>('search_web', { name, company, role });
}

export function searchCompany(company: string, role: string): Promise<WebSearchResults[]> {
  return invoke<WebSearchResults[]>('search_company', { company, role });
}

export function transcribeAudio(audioBase64: string): Promise<string> {
  return invoke<string>('transcribe_audio', { audioBase64 });
}

export function crawlCareerPage(url: string, company: string): Promise<ParsedJobListing[]> {
  return invoke<ParsedJobListing[]>('crawl_career_page', { url, company });
}

export function searchLinkedin(keywords: string, location: string): Promise<ParsedJobListing[]> {
  return invoke<ParsedJobListing[]>('search_linkedin', { keywords, location });
}

// ---------------------------------------------------------------------------
// Chat helpers

export const MAX_MESSAGES = 200;
export const MAX_SCREENSHOT_CHARS = 500_000;

export function addMessage(role: Role, content: string, screenshot?: string | null): ChatMessage {
  let shot = screenshot || undefined;
  if (shot && shot.length > MAX_SCREENSHOT_CHARS) {
    console.warn(`[Corvane] Screenshot too large (${shot.length} chars), skipping to prevent memory bloat`);
    shot = undefined;
  }
  const message: ChatMessage = { id: crypto.randomUUID(), role, content, timestamp: Date.now() };
  if (shot) message.screenshot = shot;
  messages.update((list) => {
    const next = [...list, message];
    return next.length > MAX_MESSAGES ? next.slice(next.length - MAX_MESSAGES) : next;
  });
  return message;
}

export function updateLastAssistant(text: string): void {
  messages.update((list) => {
    const last = list[list.length - 1];
    if (!last || last.role !== 'assistant') return list;
    return [...list.slice(0, -1), { ...last, content: text }];
  });
}

export function clearMessages(): void {
  messages.set([]);
}

// ---------------------------------------------------------------------------
// Screen capture

export async function captureScreenImage(): Promise<string> {
  isCapturing.set(true);
  try {
    const image = await invoke<string>('capture_screen', { monitorIndex: 0 });
    capturedImage.set(image);
    return image;
  } catch (e) {
    console.error('Failed to capture screen:', e);
    throw e;
  } finally {
    isCapturing.set(false);
  }
}

export function clearCapturedImage(): void {
  capturedImage.set(null);
}

// ---------------------------------------------------------------------------
// Settings

const SETTINGS_KEYS = Object.keys(defaultSettings()) as (keyof AppSettings)[];

/** Lays a record from the core over the defaults, key by key; `hotkeys` travels whole. */
export function overlaySettings(record: Partial<AppSettings>): AppSettings {
  const next = defaultSettings() as unknown as Record<string, unknown>;
  for (const key of SETTINGS_KEYS) {
    const value = (record as Record<string, unknown>)[key];
    if (value !== undefined && value !== null) next[key] = value;
  }
  return next as unknown as AppSettings;
}

export async function loadSettings(): Promise<void> {
  try {
    const record = await invoke<Partial<AppSettings> | null>('load_settings');
    if (record && typeof record === 'object') {
      const next = overlaySettings(record);
      settings.set(next);
      whisperAvailable.set(next.openaiKey !== '');
    }
  } catch (e) {
    console.error('Using default settings:', e);
  }
}

/** Hands the current settings to the core; rejects with the core's text on failure. */
export async function saveSettings(): Promise<void> {
  const current = get(settings);
  try {
    await invoke('save_settings', { settings: current });
  } catch (e) {
    console.error('Failed to save settings:', e);
    throw e;
  }
  whisperAvailable.set(current.openaiKey !== '');
}

// ---------------------------------------------------------------------------
// Streaming an answer into a view

/** The text a failed call shows after "Error: ": its message, else the error itself, else the fallback. */
export function errorDetail(error: unknown, fallback: string): string {
  if (error instanceof Error) return error.message || fallback;
  if (typeof error === 'string') return error || fallback;
  if (error && typeof error === 'object') {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string' && message) return message;
  }
  return fallback;
}

export interface StreamTarget {
  /** The view's busy flag, set for the whole call and cleared however it ends. */
  busy?: Writable<boolean>;
  /** Replaces the displayed answer (for the chat: `updateLastAssistant`). */
  show: (text: string) => void;
  /** Shown after "Error: " when a failure carries no text of its own. */
  fallback: string;
  /** Runs after each displayed fragment, e.g. to keep the view scrolled. */
  afterFragment?: () => void;
}

/**
 * Runs one streaming call and keeps the displayed answer equal to the text
 * received so far. A failure replaces whatever arrived with "Error: …".
 * Resolves to the whole text, or null when the call failed.
 */
export async function streamAnswer(call: (onToken: TokenHandler) => Promise<unknown>, target: StreamTarget): Promise<string | null> {
  target.busy?.set(true);
  let text = '';
  try {
    await call((fragment) => {
      text += fragment;
      target.show(text);
      target.afterFragment?.();
    });
    return text;
  } catch (e) {
    target.show(`Error: ${errorDetail(e, target.fallback)}`);
    return null;
  } finally {
    target.busy?.set(false);
  }
}
