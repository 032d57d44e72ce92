// The account AI relay: answers a signed-in user who has no API key of their
// own, with the service's Gemini key, streaming Gemini's "data:" lines back
// unchanged. Plain web-standard JavaScript so the same code runs in the
// service's function runtime and under the tests.

export const DEFAULT_MODEL = 'gemini-2.5-flash';
/** Prompts past this size are refused rather than billed. */
export const MAX_PROMPT_CHARS = 200_000;

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': 'authorization, content-type, apikey, x-client-info',
  'Access-Control-Allow-Methods': 'POST, OPTIONS',
};

function json(status, body) {
  return new Response(JSON.stringify(body), { status, headers: { ...CORS, 'Content-Type': 'application/json' } });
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
 * Handles one request. `config`: { supabaseUrl, anonKey, geminiKey,
 * geminiUrl?, model?, fetch? }.
 */
export async function handleRelay(request, config) {
  if (request.method === 'OPTIONS') return new Response(null, { status: 204, headers: CORS });
  if (request.method !== 'POST') return json(405, { error: 'Method not allowed' });

  const user = await userOf(request, config);
  if (!user) return json(401, { error: 'Your session is not valid. Please sign in again.' });

  let body;
  try {
    body = await request.json();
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
