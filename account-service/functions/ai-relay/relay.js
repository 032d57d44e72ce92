// The account AI relay: answers a signed-in user who has no API key of their
// own, with the service's Gemini key, streaming Gemini's "data:" lines back
// unchanged. Plain web-standard JavaScript so the same code runs in the
// service's function runtime and under the tests.

export const DEFAULT_MODEL = 'gemini-2.5-flash';
/** Prompts past this size are refused rather than billed. */
export const MAX_PROMPT_CHARS = 200_000;
/**
 * Request bodies past this size are refused before they are parsed: room for
 * the longest prompt even in three-byte UTF-8 characters, with its JSON around it.
 */
export const MAX_BODY_BYTES = 1024 * 1024;

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': 'authorization, content-type, apikey, x-client-info',
  'Access-Control-Allow-Methods': 'POST, OPTIONS',
};

function json(status, body, headers = {}) {
  return new Response(JSON.stringify(body), { status, headers: { ...CORS, 'Content-Type': 'application/json', ...headers } });
}

/**
 * The signed-in user behind the request's bearer token, asked of the service's
 * auth API; null for a missing, expired or forged token.
 */
export async function userOf(request, { supabaseUrl, anonKey, fetch: fetchImpl = fetch }) {
  const auth = request.headers.get('Authorization') ?? '';
  if (!/^Bearer \S+$/.test(auth)) return null;
  const response = await fetchImpl(`${supabaseUrl}/auth/v1/user`, { headers: { Authorization: auth, apikey: anonKey } });
  if (!response.ok) return null;
  const user = await response.json().catch(() => null);
  return user && typeof user.id === 'string' ? user : null;
}

/**
 * The body as text, read no further than `limit` bytes; null when it is longer
 * (by its declared length or by what arrives).
 */
export async function boundedText(request, limit) {
  const declared = Number(request.headers.get('Content-Length') ?? NaN);
  if (declared > limit) return null;
  if (!request.body) return '';
  const reader = request.body.getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      await reader.cancel().catch(() => {});
      return null;
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    bytes.set(c, at);
    at += c.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

/**
 * Counts one question against the caller's limit through the database function
 * relay_take (relay_usage.sql), called with the caller's own token so that it
 * counts for them alone. Its answer, or null when the count could not be made.
 */
async function takeQuota(request, { supabaseUrl, anonKey, fetch: fetchImpl = fetch }) {
  try {
    const response = await fetchImpl(`${supabaseUrl}/rest/v1/rpc/relay_take`, {
      method: 'POST',
      headers: { Authorization: request.headers.get('Authorization'), apikey: anonKey, 'Content-Type': 'application/json' },
      body: '{}',
    });
    if (!response.ok) return null;
    const quota = await response.json();
    return quota && typeof quota.allowed === 'boolean' ? quota : null;
  } catch {
    return null;
  }
}

const minutes = (seconds) => {
  const n = Math.max(1, Math.ceil(seconds / 60));
  return `${n} minute${n === 1 ? '' : 's'}`;
};

/**
 * Handles one request. `config`: { supabaseUrl, anonKey, geminiKey,
 * geminiUrl?, model?, fetch? }.
 */
export async function handleRelay(request, config) {
  if (request.method === 'OPTIONS') return new Response(null, { status: 204, headers: CORS });
  if (request.method !== 'POST') return json(405, { error: 'Method not allowed' });

  const user = await userOf(request, config);
  if (!user) return json(401, { error: 'Your session is not valid. Please sign in again.' });

  const text = await boundedText(request, MAX_BODY_BYTES).catch(() => undefined);
  if (text === null) return json(413, { error: 'The question is too long' });
  let body;
  try {
    if (text === undefined) throw new Error('unreadable body');
    body = JSON.parse(text);
  } catch {
    return json(400, { error: 'The request body is not JSON' });
  }
  const prompt = body?.prompt;
  const systemPrompt = body?.systemPrompt ?? '';
  if (typeof prompt !== 'string' || !prompt.trim() || typeof systemPrompt !== 'string') {
    return json(400, { error: 'A prompt is required' });
  }
  if (prompt.length + systemPrompt.length > MAX_PROMPT_CHARS) return json(413, { error: 'The question is too long' });
  if (!config.geminiKey) return json(503, { error: 'The relay has no AI provider configured' });

  const quota = await takeQuota(request, config);
  if (!quota) return json(503, { error: 'The relay cannot check its usage limit right now. Please try again later.' });
  if (!quota.allowed) {
    return json(
      429,
      { error: `You have asked the relay ${quota.limit} questions in ${minutes(quota.window_seconds)}, its limit. Try again in ${minutes(quota.retry_after)}.` },
      { 'Retry-After': String(quota.retry_after) },
    );
  }

  const fetchImpl = config.fetch ?? fetch;
  const base = (config.geminiUrl ?? 'https://generativelanguage.googleapis.com').replace(/\/+$/, '');
  const model = config.model || DEFAULT_MODEL;
  const upstreamBody = {
    contents: [{ role: 'user', parts: [{ text: prompt }] }],
    ...(systemPrompt ? { systemInstruction: { parts: [{ text: systemPrompt }] } } : {}),
    ...(body.enableSearch === true ? { tools: [{ google_search: {} }] } : {}),
  };
  let upstream;
  try {
    upstream = await fetchImpl(`${base}/v1beta/models/${encodeURIComponent(model)}:streamGenerateContent?alt=sse`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'x-goog-api-key': config.geminiKey },
      body: JSON.stringify(upstreamBody),
    });
  } catch {
    return json(502, { error: 'The AI provider could not be reached' });
  }
  if (!upstream.ok || !upstream.body) {
    // The provider's own text may name the service's key or quota: not passed on.
    return json(502, { error: `The AI provider refused the request (HTTP ${upstream.status})` });
  }
  return new Response(upstream.body, {
    status: 200,
    headers: { ...CORS, 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' },
  });
}
