// A fake hosted account service on 127.0.0.1 for the end-to-end tests: the part
// of its auth, table and function interfaces that the account library and the
// relay use. Every request is recorded; rows are kept per user, and a user sees
// and writes only their own row, as row-level security makes the real one do.
import { randomUUID } from 'node:crypto';
import { fakeServer } from '../e2e/fakes.mjs';

const b64url = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');

/** A token shaped like the service's (header.payload.signature); nothing checks the signature here. */
function accessTokenFor(user, ttlSeconds) {
  const exp = Math.floor(Date.now() / 1000) + ttlSeconds;
  const payload = { sub: user.id, email: user.email, role: 'authenticated', aud: 'authenticated', exp };
  return { token: `${b64url({ alg: 'HS256', typ: 'JWT' })}.${b64url(payload)}.${randomUUID().replace(/-/g, '')}`, exp };
}

function userRecord(user) {
  return {
    id: user.id,
    aud: 'authenticated',
    role: 'authenticated',
    email: user.email,
    email_confirmed_at: '2026-01-01T00:00:00Z',
    app_metadata: { provider: 'email', providers: ['email'] },
    user_metadata: user.fullName ? { full_name: user.fullName } : {},
    created_at: '2026-01-01T00:00:00Z',
    updated_at: '2026-01-01T00:00:00Z',
  };
}

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-headers': 'authorization, apikey, content-type, prefer, accept, accept-profile, content-profile, x-client-info, x-supabase-api-version',
  'access-control-allow-methods': 'GET, POST, PATCH, DELETE, OPTIONS',
  'access-control-expose-headers': 'content-range, x-supabase-api-version',
};

function send(res, status, body, headers = {}) {
  res.writeHead(status, { ...CORS, 'content-type': 'application/json', ...headers });
  res.end(body === undefined ? '' : JSON.stringify(body));
}

/** One Gemini-format streaming line for `text`. */
export const geminiLine = (text) => `data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text }], role: 'model' } }] })}\n\n`;

/**
 * Starts the fake. `users`: [{ email, password, fullName? }] (ids are made);
 * `anonKey`: the public key every request must carry as "apikey".
 * The returned object has `url`, `requests` (each { method, url, headers, body }),
 * `rows` (Map user id → row), `userId(email)`, `relay` (see below) and `close()`.
 *
 * `relay.texts` are the answer's fragments; the body is written in pieces cut
 * across line boundaries, ends with "data: [DONE]" and leaves the last line
 * without its line feed. When `relay.hold` is a promise, the rest of the answer
 * waits for it after the first fragment. While `table.hold` is a promise, a write
 * to the table waits for it before it is applied.
 */
export async function fakeAccountService({ users = [], anonKey, tokenTtlSeconds = 3600 } = {}) {
  const people = users.map((u) => ({ ...u, id: randomUUID() }));
  const tokens = new Map(); // access token → user
  const refreshTokens = new Map(); // refresh token → user
  const rows = new Map();
  const relay = { texts: ['Hello', ' from', ' the relay.'], hold: null, requests: [] };

  const sessionFor = (user) => {
    const { token, exp } = accessTokenFor(user, tokenTtlSeconds);
    const refresh = randomUUID();
    tokens.set(token, user);
    refreshTokens.set(refresh, user);
    return { access_token: token, token_type: 'bearer', expires_in: tokenTtlSeconds, expires_at: exp, refresh_token: refresh, user: userRecord(user) };
  };

  const bearerUser = (headers) => {
    const auth = headers.authorization ?? '';
    return auth.startsWith('Bearer ') ? tokens.get(auth.slice(7)) ?? null : null;
  };

  async function handleRelay(req, body, res) {
    const user = bearerUser(req.headers);
    if (!user) return send(res, 401, { error: 'Invalid or expired session' });
    let json;
    try {
      json = JSON.parse(body);
    } catch {
      return send(res, 400, { error: 'The request body is not JSON' });
    }
    relay.requests.push({ user: user.email, ...json });
    res.writeHead(200, { ...CORS, 'content-type': 'text/event-stream' });
    const stream = relay.texts.map(geminiLine).join('') + 'data: [DONE]';
    // Cut the body so that lines straddle the pieces: the reader must join them.
    const first = geminiLine(relay.texts[0] ?? '');
    const cut = Math.max(1, Math.floor(first.length / 2));
    res.write(stream.slice(0, cut));
    await new Promise((r) => setTimeout(r, 20));
    res.write(stream.slice(cut, first.length + 7));
    if (relay.hold) await relay.hold;
    for (let i = first.length + 7; i < stream.length; i += 23) {
      res.write(stream.slice(i, i + 23));
      await new Promise((r) => setTimeout(r, 5));
    }
    res.end();
  }

  const table = { hold: null };

  async function handleTable(req, body, res, url) {
    const user = bearerUser(req.headers);
    if (!user) return send(res, 401, { code: 'PGRST301', message: 'JWT expired' });
    if (req.method === 'GET') {
      // Only the caller's row is visible, whatever the filter asks for.
      const filter = url.searchParams.get('user_id');
      const row = rows.get(user.id);
      const match = row && (!filter || filter === `eq.${user.id}`) ? [row] : [];
      const select = url.searchParams.get('select') ?? '*';
      const shaped = select === '*' ? match : match.map((r) => Object.fromEntries(select.split(',').map((k) => [k, r[k] ?? null])));
      if ((req.headers.accept ?? '').includes('vnd.pgrst.object')) {
        if (shaped.length !== 1) return send(res, 406, { code: 'PGRST116', message: 'JSON object requested, multiple (or no) rows returned' });
        return send(res, 200, shaped[0]);
      }
      return send(res, 200, shaped);
    }
    if (req.method === 'POST') {
      if (url.searchParams.get('on_conflict') !== 'user_id' || !(req.headers.prefer ?? '').includes('resolution=merge-duplicates')) {
        return send(res, 409, { code: '23505', message: 'duplicate key value violates unique constraint "user_sync_pkey"' });
      }
      if (table.hold) await table.hold;
      const incoming = JSON.parse(body);
      const list = Array.isArray(incoming) ? incoming : [incoming];
      for (const row of list) {
        if (row.user_id !== user.id) return send(res, 403, { code: '42501', message: 'new row violates row-level security policy for table "user_sync"' });
        rows.set(user.id, { ...(rows.get(user.id) ?? {}), ...row });
      }
      return send(res, 201, undefined);
    }
    return send(res, 405, { message: 'method not allowed' });
  }

  const fake = await fakeServer(async (req, body, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, CORS);
      return res.end();
    }
    if (url.pathname === '/functions/v1/ai-relay' && req.method === 'POST') return handleRelay(req, body, res);
    if (req.headers.apikey !== anonKey) return send(res, 401, { message: 'Invalid API key' });

    if (url.pathname === '/auth/v1/token' && req.method === 'POST') {
      const json = JSON.parse(body || '{}');
      const grant = url.searchParams.get('grant_type');
      if (grant === 'password') {
        const user = people.find((p) => p.email === json.email && p.password === json.password);
        if (!user) return send(res, 400, { code: 400, error_code: 'invalid_credentials', msg: 'Invalid login credentials' });
        return send(res, 200, sessionFor(user));
      }
      if (grant === 'refresh_token') {
        const user = refreshTokens.get(json.refresh_token);
        if (!user) return send(res, 400, { code: 400, error_code: 'refresh_token_not_found', msg: 'Invalid Refresh Token: Refresh Token Not Found' });
        return send(res, 200, sessionFor(user));
      }
      return send(res, 400, { code: 400, msg: 'unsupported_grant_type' });
    }
    if (url.pathname === '/auth/v1/user' && req.method === 'GET') {
      const user = bearerUser(req.headers);
      return user ? send(res, 200, userRecord(user)) : send(res, 401, { code: 401, msg: 'invalid JWT' });
    }
    if (url.pathname === '/auth/v1/logout' && req.method === 'POST') {
      const auth = req.headers.authorization ?? '';
      tokens.delete(auth.slice(7));
      res.writeHead(204, CORS);
      return res.end();
    }
    if (url.pathname === '/rest/v1/user_sync') return handleTable(req, body, res, url);
    return send(res, 404, { message: `no route ${req.method} ${url.pathname}` });
  });

  fake.rows = rows;
  fake.relay = relay;
  fake.table = table;
  fake.userId = (email) => people.find((p) => p.email === email)?.id;
  /** Requests to the table, as { method, query, json }. */
  fake.tableRequests = () =>
    fake.requests
      .filter((r) => r.url.startsWith('/rest/v1/user_sync') && r.method !== 'OPTIONS')
      .map((r) => ({ method: r.method, query: r.url.split('?')[1] ?? '', json: r.body ? JSON.parse(r.body) : null }));
  return fake;
}
