// The hosted account service: its client (made on first use, then reused), the
// session it keeps in local storage, and the AI relay that answers signed-in
// users who have no API key of their own. The project address and public key
// are build settings the core hands over; a build without them has no account.

import type { Session, SupabaseClient } from '@supabase/supabase-js';
import { shell } from '../../platform/bridge';

export interface AccountConfig {
  url: string;
  anonKey: string;
}

/** The relay's server function, under the project's functions path. */
export const RELAY_FUNCTION = 'ai-relay';

export const RELAY_SIGN_IN_MESSAGE = 'Your Corvane session has expired. Please sign in again in Settings.';

let configPromise: Promise<AccountConfig | null> | null = null;
let clientPromise: Promise<SupabaseClient | null> | null = null;

/** The account service of this build, or null when the build has none. */
export function accountConfig(): Promise<AccountConfig | null> {
  configPromise ??= shell<AccountConfig>('account_config').then(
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
      auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: false },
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

export interface RelayOptions {
  enableSearch?: boolean;
  feature?: string;
}

function textOfChunk(json: string): string | null {
  try {
    const chunk = JSON.parse(json) as { candidates?: { content?: { parts?: { text?: unknown }[] } }[] };
    const text = chunk?.candidates?.[0]?.content?.parts?.[0]?.text;
    return typeof text === 'string' ? text : null;
  } catch {
    return null;
  }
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
  return new Error(`The account service answered with HTTP status ${response.status}`);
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
