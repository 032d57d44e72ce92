// The hosted account service: its client (made on first use, then reused), the
// session it keeps in local storage, and the AI relay that answers signed-in
// users who have no API key of their own. The project address and public key
// are build settings the core hands over; a build without them has no account.

import type { Session, SupabaseClient } from '@supabase/supabase-js';
import { operate } from '../../platform/bridge';

export interface AccountConfig {
  url: string;
  anonKey: string;
}

/** The relay's server function, under the project's functions path. */
export const RELAY_FUNCTION = 'ai-relay';

export const RELAY_SIGN_IN_MESSAGE = 'Your Corvane session has expired. Please sign in again in Settings.';

/** Where the library keeps the session in local storage, shared by both windows. */
const SESSION_STORAGE_KEY = 'corvane_account_session';

let configPromise: Promise<AccountConfig | null> | null = null;
let clientPromise: Promise<SupabaseClient | null> | null = null;

/** The account service of this build, or null when the build has none. */
export function accountConfig(): Promise<AccountConfig | null> {
  configPromise ??= operate('account_config').then(
    (c) => (c && typeof c.url === 'string' && c.url && typeof c.anonKey === 'string' && c.anonKey ? { url: c.url.replace(/\/+$/, ''), anonKey: c.anonKey } : null),
    () => null,
  );
  return configPromise;
}

/** The account client, or null without an account service. The library loads on first use. */
export function getAccountClient(): Promise<SupabaseClient | null> {
  clientPromise ??= accountConfig().then(async (config) => {
    if (!config) return null;
    const { createClient } = await import('@supabase/supabase-js');
    return createClient(config.url, config.anonKey, {
      auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: false, storageKey: SESSION_STORAGE_KEY },
    });
  });
  return clientPromise;
}

/** The signed-in user's session, or null (signed out, no service, or any failure). */
export async function getSession(): Promise<Session | null> {
  try {
    const client = await getAccountClient();
    if (!client) return null;
    const { data, error } = await client.auth.getSession();
    return error ? null : data.session;
  } catch {
    return null;
  }
}

/** Shown where the account would be, in a build without an account service. */
export const NOT_SET_UP_MESSAGE = 'Account sync is not set up in this build.';

export type SignInResult = { ok: true } | { ok: false; error: string };

/** Password sign-in; a failure carries the service's message (or "Login failed"). */
export async function signIn(email: string, password: string): Promise<SignInResult> {
  const client = await getAccountClient();
  if (!client) return { ok: false, error: NOT_SET_UP_MESSAGE };
  try {
    const { error } = await client.auth.signInWithPassword({ email, password });
    return error ? { ok: false, error: error.message || 'Login failed' } : { ok: true };
  } catch (e) {
    return { ok: false, error: e instanceof Error && e.message ? e.message : 'Login failed' };
  }
}

/**
 * Ends the session. The local session goes even when the service cannot be
 * reached, so signing out always signs out on this machine.
 */
export async function signOut(): Promise<void> {
  const client = await getAccountClient();
  if (!client) return;
  try {
    const { error } = await client.auth.signOut();
    if (!error) return;
    console.error('[Corvane] Sign-out at the account service failed:', error.message);
  } catch (e) {
    console.error('[Corvane] Sign-out at the account service failed:', e);
  }
  // The service could not be told; the session ends here all the same.
  globalThis.localStorage?.removeItem(SESSION_STORAGE_KEY);
}

export async function isSignedIn(): Promise<boolean> {
  return (await getSession()) !== null;
}

/** The user's full name, else the e-mail address, else null. */
export function displayNameOf(session: Session | null): string | null {
  const user = session?.user;
  if (!user) return null;
  const fullName = (user.user_metadata as Record<string, unknown> | undefined)?.full_name;
  if (typeof fullName === 'string' && fullName.trim()) return fullName.trim();
  return user.email || null;
}

export async function getDisplayName(): Promise<string | null> {
  return displayNameOf(await getSession());
}

export interface RelayOptions {
  enableSearch?: boolean;
  feature?: string;
}

/** The text of one Gemini-format chunk: every text part of its first candidate, in order. */
function textOfChunk(json: string): string | null {
  let chunk: unknown;
  try {
    chunk = JSON.parse(json);
  } catch {
    return null;
  }
  const parts = (chunk as { candidates?: { content?: { parts?: unknown } }[] } | null)?.candidates?.[0]?.content?.parts;
  if (!Array.isArray(parts)) return null;
  const texts = parts.flatMap((p) => (p && typeof p === 'object' && typeof (p as { text?: unknown }).text === 'string' ? [(p as { text: string }).text] : []));
  return texts.length ? texts.join('') : null;
}

async function failureOf(response: Response): Promise<Error> {
  if (response.status === 401) return new Error(RELAY_SIGN_IN_MESSAGE);
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    return new Error('Unknown error');
  }
  const error = (body as { error?: unknown } | null)?.error;
  if (typeof error === 'string' && error) return new Error(error);
  return new Error(`Account relay failed (HTTP ${response.status})`);
}

/**
 * Streams an answer from the account relay; each decoded text goes to
 * `onToken` and the whole answer is returned. Rejects with a user-facing text.
 */
export async function askAccountRelay(
  prompt: string,
  systemPrompt: string,
  onToken: (fragment: string) => void,
  accessToken: string,
  options: RelayOptions = {},
): Promise<string> {
  const config = await accountConfig();
  if (!config) throw new Error('No account service is configured in this build');

  const body: Record<string, unknown> = { prompt, systemPrompt, enableSearch: options.enableSearch === true };
  if (options.feature !== undefined) body.feature = options.feature;

  const response = await fetch(`${config.url}/functions/v1/${RELAY_FUNCTION}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${accessToken}` },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw await failureOf(response);

  let answer = '';
  const takeLine = (line: string) => {
    if (!line.startsWith('data: ')) return;
    const data = line.slice(6).trim();
    if (!data || data === '[DONE]') return;
    const text = textOfChunk(data);
    if (text === null) return;
    answer += text;
    onToken(text);
  };

  if (!response.body) return answer;
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let pending = '';
  for (;;) {
    const { done, value } = await reader.read();
    pending += done ? decoder.decode() : decoder.decode(value, { stream: true });
    const lines = pending.split('\n');
    pending = lines.pop() ?? '';
    for (const line of lines) takeLine(line);
    if (done) break;
  }
  // A last event without its closing line feed still counts.
  takeLine(pending);
  return answer;
}
