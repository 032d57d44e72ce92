// The hosted account service: its client (made on first use, then reused) and
// the session it keeps in local storage. The project address and public key are
// build settings the core hands over; a build without them has no account.

import type { Session, SupabaseClient } from '@supabase/supabase-js';
import { operate } from '../platform/bridge';

export interface AccountConfig {
  url: string;
  anonKey: string;
}

/** Where the library keeps the session in local storage, shared by both windows. */
const SESSION_STORAGE_KEY = 'corvane_account_session';

let configPromise: Promise<AccountConfig | null> | null = null;
let clientPromise: Promise<SupabaseClient | null> | null = null;

/** The account service of this build, or null when the build has none. */
export function accountConfig(): Promise<AccountConfig | null> {
  configPromise ??= operate('account_config').then(
    (c) =>
      c && typeof c.url === 'string' && c.url && typeof c.anonKey === 'string' && c.anonKey
        ? { url: c.url.replace(/\/+$/, ''), anonKey: c.anonKey }
        : null,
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
