// The account's one row in `user_sync`: what a push writes, what a pull reads,
// and how a pulled row is merged into this machine's settings, resume and
// career pages. Rows are written by other clients too, so everything read from
// one is checked before it is used.

import { get } from 'svelte/store';
import { isModelId } from '../../lib/models';
import type { AppSettings } from '../../platform/records';
import { careerPages, newPageId, pageLabel, type CareerPage } from '../../app/careerPages';
import { onDocumentsChanged, saveResumeFromSync } from '../../app/documents';
import { resumeText, type CVTemplate } from '../../app/documentStore';
import { applySyncedSettings, coreSettings, onSettingsSaved, settings } from '../../app/settings';
import { getAccountClient, getSession } from '../../app/account';

export const SYNC_TABLE = 'user_sync';

export interface ApiKeys {
  anthropicKey: string;
  openaiKey: string;
  geminiKey: string;
}

export interface CloudflareCredentials {
  accountId: string;
  apiToken: string;
}

export interface SyncProfile {
  name: string;
  email: string;
  phone: string;
  linkedin: string;
  location: string;
}

/** A pulled row with every column filled in. */
export interface SyncRow {
  user_id: string;
  api_keys: ApiKeys;
  selected_model: string;
  source: string;
  updated_at: string | null;
  app_data: Record<string, unknown>;
  resume_text: string | null;
  profile: SyncProfile;
}

/**
 * What one push carries. `resumeText` undefined leaves the row's resume as it
 * is; `cvTemplate` undefined keeps the stored template, null removes it.
 */
export interface PushData {
  apiKeys: ApiKeys;
  selectedModel: string;
  resumeText?: string | null;
  cloudflare?: CloudflareCredentials;
  careerPages?: CareerPage[];
  cvTemplate?: CVTemplate | null;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A row as the service returned it, with the defaults for whatever is missing or of the wrong kind. */
export function normalizeRow(raw: Record<string, unknown>): SyncRow {
  const keys = isObject(raw.api_keys) ? raw.api_keys : {};
  const profile = isObject(raw.profile) ? raw.profile : {};
  return {
    user_id: text(raw.user_id),
    api_keys: { anthropicKey: text(keys.anthropicKey), openaiKey: text(keys.openaiKey), geminiKey: text(keys.geminiKey) },
    selected_model: typeof raw.selected_model === 'string' && raw.selected_model ? raw.selected_model : 'claude-sonnet',
    source: typeof raw.source === 'string' && raw.source ? raw.source : 'extension',
    updated_at: typeof raw.updated_at === 'string' ? raw.updated_at : null,
    app_data: isObject(raw.app_data) ? raw.app_data : {},
    resume_text: typeof raw.resume_text === 'string' ? raw.resume_text : null,
    profile: {
      name: text(profile.name),
      email: text(profile.email),
      phone: text(profile.phone),
      linkedin: text(profile.linkedin),
      location: text(profile.location),
    },
  };
}

/** The career pages of a row; entries that are not career pages are dropped. */
export function careerPagesOf(value: unknown): CareerPage[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((p): CareerPage[] => {
    if (!isObject(p) || typeof p.url !== 'string' || !p.url.trim()) return [];
    const url = p.url.trim();
    const id = typeof p.id === 'string' && p.id ? p.id : newPageId();
    const label = pageLabel(url, typeof p.label === 'string' ? p.label : '');
    const last = typeof p.lastCrawledAt === 'number' && Number.isFinite(p.lastCrawledAt) ? p.lastCrawledAt : null;
    return [{ id, url, label, lastCrawledAt: last }];
  });
}

// Keys of `app_data` this client writes as a whole with every push.
const OWNED_APP_DATA = ['cloudflare', 'career_pages'] as const;

/**
 * The `app_data` to write: what the row already holds for other clients (the
 * tracked jobs, a stored CV template, anything newer) with this push's own keys
 * laid over it.
 */
export function buildAppData(stored: Record<string, unknown>, push: PushData): Record<string, unknown> {
  const next: Record<string, unknown> = { ...stored };
  for (const key of OWNED_APP_DATA) delete next[key];
  if (push.cloudflare && (push.cloudflare.accountId || push.cloudflare.apiToken)) {
    next.cloudflare = { accountId: push.cloudflare.accountId, apiToken: push.cloudflare.apiToken };
  }
  if (push.careerPages?.length) next.career_pages = push.careerPages;
  if (push.cvTemplate === null) delete next.cv_template;
  else if (push.cvTemplate) next.cv_template = push.cvTemplate;
  return next;
}

/**
 * The row a push upserts. A model of this machine's own server means nothing to
 * the other clients, so while it is chosen the row keeps the cloud model it has.
 */
export function buildSyncRow(userId: string, push: PushData, storedAppData: Record<string, unknown>, now: Date): Record<string, unknown> {
  const row: Record<string, unknown> = {
    user_id: userId,
    api_keys: { anthropicKey: push.apiKeys.anthropicKey, openaiKey: push.apiKeys.openaiKey, geminiKey: push.apiKeys.geminiKey },
    ...(isModelId(push.selectedModel) ? { selected_model: push.selectedModel } : {}),
    source: 'desktop',
    updated_at: now.toISOString(),
    app_data: buildAppData(storedAppData, push),
  };
  if (push.resumeText !== undefined) row.resume_text = push.resumeText;
  return row;
}

/**
 * What the row changes in this machine's settings: empty keys and Cloudflare
 * values are filled, set ones never overwritten; the row's model wins, but only
 * when it is one this build knows (another client may know more models), and
 * never over this machine's own model server: a pull must not send the resume
 * to a cloud service the user chose to keep it from.
 */
export function mergeSettings(local: AppSettings, row: SyncRow): Partial<AppSettings> {
  const patch: Partial<AppSettings> = {};
  for (const key of ['anthropicKey', 'openaiKey', 'geminiKey'] as const) {
    if (!local[key] && row.api_keys[key]) patch[key] = row.api_keys[key];
  }
  const keepsLocal = local.selectedModel === 'local';
  if (!keepsLocal && isModelId(row.selected_model) && row.selected_model !== local.selectedModel) patch.selectedModel = row.selected_model;
  const cloudflare = row.app_data.cloudflare;
  if (isObject(cloudflare)) {
    if (!local.cloudflareAccountId && text(cloudflare.accountId)) patch.cloudflareAccountId = text(cloudflare.accountId);
    if (!local.cloudflareApiToken && text(cloudflare.apiToken)) patch.cloudflareApiToken = text(cloudflare.apiToken);
  }
  return patch;
}

export type PushResult = { ok: true } | { ok: false; reason: string };

let pushing = false;
let pushEnded: Promise<unknown> = Promise.resolve();

/** Writes the row; the result says why it was not written. */
export function pushRow(push: PushData): Promise<PushResult> {
  if (pushing) {
    console.warn('[Corvane] Sync already in progress, skipping');
    return Promise.resolve({ ok: false, reason: 'another sync is still running' });
  }
  pushing = true;
  const run = writeRow(push);
  pushEnded = run.catch(() => {});
  return run;
}

async function writeRow(push: PushData): Promise<PushResult> {
  try {
    const session = await getSession();
    const client = await getAccountClient();
    if (!session || !client) return { ok: false, reason: 'you are not signed in' };
    const userId = session.user.id;
    // The row is written whole, so what other clients keep in it is read first;
    // without that read the push would erase it.
    const stored = await client.from(SYNC_TABLE).select('app_data').eq('user_id', userId).maybeSingle();
    if (stored.error) {
      console.error('[Corvane] Sync push failed:', stored.error.message);
      return { ok: false, reason: stored.error.message || 'the account row could not be read' };
    }
    const storedAppData = isObject(stored.data?.app_data) ? stored.data.app_data : {};
    const row = buildSyncRow(userId, push, storedAppData, new Date());
    const { error } = await client.from(SYNC_TABLE).upsert(row, { onConflict: 'user_id' });
    if (error) {
      console.error('[Corvane] Sync push failed:', error.message);
      return { ok: false, reason: error.message || 'the account service refused the update' };
    }
    console.log('[Corvane] All data synced to Supabase');
    return { ok: true };
  } finally {
    pushing = false;
  }
}

/** True when the row was written. */
export async function pushSync(push: PushData): Promise<boolean> {
  return (await pushRow(push)).ok;
}

/** The signed-in user's row with the defaults filled in; null without a session, a row, or on any error. */
export async function pullSync(): Promise<SyncRow | null> {
  try {
    const session = await getSession();
    const client = await getAccountClient();
    if (!session || !client) return null;
    const { data, error } = await client.from(SYNC_TABLE).select('*').eq('user_id', session.user.id).maybeSingle();
    if (error) {
      console.error('[Corvane] Sync pull failed:', error.message);
      return null;
    }
    return isObject(data) ? normalizeRow(data) : null;
  } catch (e) {
    console.error('[Corvane] Sync pull failed:', e);
    return null;
  }
}

/**
 * Merges a pulled row into this machine. Changed keys or model are saved to the
 * core at once: every AI call uses the core's copy, so a key shown in the
 * settings but not saved would fail every question.
 */
export async function mergeSyncedData(row: SyncRow): Promise<void> {
  const patch = mergeSettings(get(settings), row);
  if (Object.keys(patch).length) await applySyncedSettings(patch);
  const localResume = get(resumeText);
  if (!localResume && row.resume_text) await saveResumeFromSync(row.resume_text, 'synced-resume');
  const pages = careerPagesOf(row.app_data.career_pages);
  if (pages.length && get(careerPages).length === 0) careerPages.set(pages);
}

/** The push data of these settings (by default the shown ones) and this machine's career pages, plus `extra`. */
export function currentPushData(extra: Pick<PushData, 'resumeText' | 'cvTemplate'> = {}, s: AppSettings = get(settings)): PushData {
  const pages = get(careerPages);
  return {
    apiKeys: { anthropicKey: s.anthropicKey, openaiKey: s.openaiKey, geminiKey: s.geminiKey },
    selectedModel: s.selectedModel,
    ...(s.cloudflareAccountId || s.cloudflareApiToken
      ? { cloudflare: { accountId: s.cloudflareAccountId, apiToken: s.cloudflareApiToken } }
      : {}),
    ...(pages.length ? { careerPages: pages } : {}),
    ...extra,
  };
}

export const PUSHED = 'Synced to your Corvane account.';

/**
 * Pushes what the core holds (edits not saved stay on this machine) when signed
 * in; resolves to the line to show, or null when signed out. A push already
 * running is waited for rather than skipped, so the newest save reaches the row.
 */
async function pushIfSignedIn(extra: Pick<PushData, 'resumeText' | 'cvTemplate'>): Promise<string | null> {
  for (;;) {
    while (pushing) await pushEnded;
    if (!(await getSession())) return null;
    if (pushing) continue;
    const result = await pushRow(currentPushData(extra, get(coreSettings) ?? get(settings)));
    return result.ok ? PUSHED : `Not synced to your Corvane account: ${result.reason}`;
  }
}

export const SYNC_SUCCESS = 'Synced successfully!';

/**
 * The Sync flow: pull and merge, then push everything. Resolves to the message
 * to show; a push that did not write the row is a failure, never a success.
 */
export async function syncNow(): Promise<string> {
  try {
    const row = await pullSync();
    if (row) await mergeSyncedData(row);
    const pushed = await pushRow(currentPushData({ resumeText: get(resumeText) || null }));
    return pushed.ok ? SYNC_SUCCESS : `Sync failed: ${pushed.reason}`;
  } catch (e) {
    return `Sync failed: ${e instanceof Error ? e.message : String(e)}`;
  }
}

let hooked = false;

/** Pushes after the settings are saved and after the documents change, while signed in. */
export function watchForPushes(): void {
  if (hooked) return;
  hooked = true;
  onSettingsSaved(() => pushIfSignedIn({ resumeText: get(resumeText) }));
  onDocumentsChanged(async (change) => {
    await (change.document === 'resume'
      ? pushIfSignedIn({ resumeText: change.resumeText })
      : pushIfSignedIn({ resumeText: change.resumeText, cvTemplate: change.cvTemplate }));
  });
}

/**
 * Start-up: with a session, the row is pulled and merged (not pushed). Never
 * rejects; a failure only costs the merge.
 */
export async function startAccountSync(): Promise<void> {
  watchForPushes();
  try {
    if (!(await getSession())) return;
    const row = await pullSync();
    if (row) await mergeSyncedData(row);
  } catch (e) {
    console.error('[Corvane] Auto-sync on startup skipped:', e);
  }
}
