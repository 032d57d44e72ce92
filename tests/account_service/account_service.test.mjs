// The self-hosted account service: the user_sync table's row-level security
// and the relay's usage limit against a private PostgreSQL cluster, and the
// relay function's handler.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { handleRelay, MAX_BODY_BYTES } from '../../account-service/functions/ai-relay/relay.js';

const SERVICE = new URL('../../account-service/', import.meta.url).pathname;
const PRELUDE = new URL('./prelude.sql', import.meta.url).pathname;

function pgBin() {
  const root = '/usr/lib/postgresql';
  const versions = existsSync(root) ? readdirSync(root).sort((a, b) => Number(b) - Number(a)) : [];
  for (const v of versions) if (existsSync(join(root, v, 'bin', 'initdb'))) return join(root, v, 'bin');
  throw new Error('PostgreSQL server binaries not found (Debian package postgresql; run scripts/setup)');
}

// PostgreSQL refuses to run as root; the cluster then belongs to "nobody".
const asRoot = process.getuid?.() === 0;
function run(bin, args, input) {
  const [cmd, argv] = asRoot ? ['runuser', ['-u', 'nobody', '--', bin, ...args]] : [bin, args];
  return spawnSync(cmd, argv, { input, encoding: 'utf8' });
}

let dir;
let bin;
const USER_A = '11111111-1111-4111-8111-111111111111';
const USER_B = '22222222-2222-4222-8222-222222222222';
const USER_C = '33333333-3333-4333-8333-333333333333';

function psql(sql, { role = null, sub = null } = {}) {
  const prefix = role ? `begin; set local role ${role};${sub ? ` set local request.jwt.claim.sub = '${sub}';` : ''}\n` : '';
  const suffix = role ? '\ncommit;' : '';
  const r = run(join(bin, 'psql'), ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '-h', dir, '-U', 'postgres', '-d', 'postgres'], prefix + sql + suffix);
  return { ok: r.status === 0, out: r.stdout.trim().split('\n').filter(Boolean), err: r.stderr };
}

before(() => {
  bin = pgBin();
  dir = mkdtempSync(join(tmpdir(), 'corvane-pg-'));
  chmodSync(dir, 0o777);
  const init = run(join(bin, 'initdb'), ['-D', join(dir, 'data'), '-A', 'trust', '-U', 'postgres', '--no-sync', '-E', 'UTF8']);
  assert.equal(init.status, 0, init.stderr);
  const start = run(join(bin, 'pg_ctl'), ['-D', join(dir, 'data'), '-w', '-l', join(dir, 'log'), '-o', `-k ${dir} -c listen_addresses='' -c fsync=off`, 'start']);
  assert.equal(start.status, 0, start.stderr + start.stdout);
  const service = ['user_sync.sql', 'relay_usage.sql'].map((f) => join(SERVICE, f));
  for (const file of [PRELUDE, ...service, ...service]) {
    const r = run(join(bin, 'psql'), ['-X', '-q', '-v', 'ON_ERROR_STOP=1', '-h', dir, '-U', 'postgres', '-d', 'postgres', '-f', file]);
    assert.equal(r.status, 0, `${file}: ${r.stderr}`);
  }
  assert.ok(psql(`insert into auth.users values ('${USER_A}'), ('${USER_B}'), ('${USER_C}');`).ok);
});

after(() => {
  if (!dir) return;
  run(join(bin, 'pg_ctl'), ['-D', join(dir, 'data'), '-m', 'immediate', 'stop']);
  rmSync(dir, { recursive: true, force: true });
});

// The client's upsert, as the service's REST layer runs it.
const upsert = (user, model, appData = '{}') =>
  `insert into public.user_sync (user_id, api_keys, selected_model, source, app_data, resume_text)
   values ('${user}', '{"anthropicKey":"k"}', '${model}', 'desktop', '${appData}', null)
   on conflict (user_id) do update set selected_model = excluded.selected_model, app_data = excluded.app_data, updated_at = now();`;

test('a user writes and reads only their own row', () => {
  assert.ok(psql(upsert(USER_A, 'gpt53'), { role: 'authenticated', sub: USER_A }).ok);
  const again = psql(upsert(USER_A, 'gemini-pro', '{"tracked_jobs":[1]}'), { role: 'authenticated', sub: USER_A });
  assert.ok(again.ok, again.err);
  assert.ok(psql(upsert(USER_B, 'claude-opus'), { role: 'authenticated', sub: USER_B }).ok);

  const mine = psql('select user_id, selected_model, app_data->>\'tracked_jobs\' from public.user_sync;', { role: 'authenticated', sub: USER_A });
  assert.deepEqual(mine.out, [`${USER_A}|gemini-pro|[1]`]);

  // Writing another user's row: refused on insert, invisible on update and delete.
  const forged = psql(upsert(USER_B, 'claude-haiku'), { role: 'authenticated', sub: USER_A });
  assert.equal(forged.ok, false);
  assert.match(forged.err, /row-level security/);
  const touched = psql(`update public.user_sync set selected_model = 'x' where user_id = '${USER_B}' returning 1; delete from public.user_sync where user_id = '${USER_B}' returning 1;`, {
    role: 'authenticated',
    sub: USER_A,
  });
  assert.ok(touched.ok, touched.err);
  assert.deepEqual(touched.out, []);
  assert.deepEqual(psql(`select selected_model from public.user_sync where user_id = '${USER_B}';`).out, ['claude-opus']);
});

test('without a signed-in user no row is reachable', () => {
  const anon = psql('select count(*) from public.user_sync;', { role: 'anon' });
  assert.equal(anon.ok, false);
  assert.match(anon.err, /permission denied/);
  // A session token without a user id sees nothing and writes nothing.
  assert.deepEqual(psql('select count(*) from public.user_sync;', { role: 'authenticated' }).out, ['0']);
  assert.equal(psql(upsert(USER_A, 'gpt53'), { role: 'authenticated' }).ok, false);
});

test('rows of the wrong shape are refused', () => {
  const r = psql(`update public.user_sync set app_data = '[1,2]' where user_id = '${USER_A}';`, { role: 'authenticated', sub: USER_A });
  assert.equal(r.ok, false);
  assert.match(r.err, /user_sync_app_data_object/);
});

const take = (sub) => psql('select public.relay_take();', { role: 'authenticated', sub });
const usage = (user) => psql(`select requests from public.relay_usage where user_id = '${user}';`).out;

test('the relay limit counts each user\'s questions in a window and refuses past it', () => {
  const many = psql('select public.relay_take() from generate_series(1, 101);', { role: 'authenticated', sub: USER_B });
  assert.ok(many.ok, many.err);
  const answers = many.out.map((line) => JSON.parse(line));
  assert.equal(answers.length, 101);
  assert.ok(answers.slice(0, 100).every((a) => a.allowed && a.limit === 100 && a.window_seconds === 3600));
  assert.equal(answers[100].allowed, false);
  assert.ok(answers[100].retry_after > 3500 && answers[100].retry_after <= 3600, String(answers[100].retry_after));
  // A refused question is not counted, and another user has their own count.
  assert.deepEqual(usage(USER_B), ['100']);
  assert.equal(JSON.parse(take(USER_C).out[0]).allowed, true);
  assert.deepEqual(usage(USER_C), ['1']);

  // Once the window has passed, the count starts again.
  assert.ok(psql(`update public.relay_usage set window_start = now() - interval '61 minutes' where user_id = '${USER_B}';`).ok);
  assert.equal(JSON.parse(take(USER_B).out[0]).allowed, true);
  assert.deepEqual(usage(USER_B), ['1']);
});

test('nobody reaches the relay counts but through relay_take, and only for themselves', () => {
  for (const sql of ['select * from public.relay_usage;', `update public.relay_usage set requests = 0;`, `delete from public.relay_usage;`]) {
    const r = psql(sql, { role: 'authenticated', sub: USER_B });
    assert.equal(r.ok, false, sql);
    assert.match(r.err, /permission denied/);
  }
  const anon = psql('select public.relay_take();', { role: 'anon' });
  assert.equal(anon.ok, false);
  assert.match(anon.err, /permission denied/);
  const nobody = take(null);
  assert.equal(nobody.ok, false);
  assert.match(nobody.err, /needs a signed-in user/);
});

// The relay with the service's auth API and the AI provider faked through
// `fetch`; its usage count goes to the real database, as the signed-in user.
function relayWith({ user = { id: USER_A }, upstream, quota }) {
  const calls = [];
  const fetch = async (url, init = {}) => {
    calls.push({ url: String(url), init });
    if (String(url).endsWith('/auth/v1/user')) {
      return init.headers.Authorization === 'Bearer good' && user ? Response.json(user) : Response.json({ msg: 'invalid JWT' }, { status: 401 });
    }
    if (String(url) === 'https://project.example/rest/v1/rpc/relay_take') {
      if (quota) return quota();
      assert.equal(init.headers.Authorization, 'Bearer good');
      const r = take(user.id);
      return r.ok ? new Response(r.out[0], { headers: { 'Content-Type': 'application/json' } }) : Response.json({ message: r.err }, { status: 400 });
    }
    return upstream();
  };
  const config = { supabaseUrl: 'https://project.example', anonKey: 'anon', geminiKey: 'service-key', geminiUrl: 'https://ai.example/', fetch };
  const request = (headers, body) => new Request('https://project.example/functions/v1/ai-relay', { method: 'POST', headers, body, duplex: 'half' });
  const ask = (headers, body) => handleRelay(request(headers, JSON.stringify(body)), config);
  const send = (headers, body) => handleRelay(request(headers, body), config);
  const provider = () => calls.filter((c) => c.url.startsWith('https://ai.example/'));
  return { ask, send, calls, provider };
}

test('the relay answers 401 without a valid session and asks the provider nothing', async () => {
  const { ask, calls } = relayWith({ upstream: () => assert.fail('provider called') });
  for (const headers of [{}, { Authorization: 'Bearer forged' }, { Authorization: 'Basic x' }]) {
    const res = await ask(headers, { prompt: 'q', systemPrompt: 's' });
    assert.equal(res.status, 401);
    assert.ok((await res.json()).error);
  }
  assert.ok(calls.every((c) => c.url.endsWith('/auth/v1/user')));
});

test('the relay streams the provider\'s data lines for a signed-in user', async () => {
  const lines = 'data: {"candidates":[{"content":{"parts":[{"text":"Hi"}]}}]}\r\n\r\ndata: {"candidates":[{"content":{"parts":[{"text":" there"}]}}]}\r\n\r\n';
  const { ask, calls } = relayWith({ upstream: () => new Response(lines, { headers: { 'Content-Type': 'text/event-stream' } }) });
  const res = await ask({ Authorization: 'Bearer good' }, { prompt: 'How to prepare?', systemPrompt: 'Coach', enableSearch: true, feature: 'chat' });
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-type'), 'text/event-stream');
  assert.equal(await res.text(), lines);
  const upstream = calls.at(-1);
  assert.equal(upstream.url, 'https://ai.example/v1beta/models/gemini-2.5-flash:streamGenerateContent?alt=sse');
  assert.equal(upstream.init.headers['x-goog-api-key'], 'service-key');
  assert.deepEqual(JSON.parse(upstream.init.body), {
    contents: [{ role: 'user', parts: [{ text: 'How to prepare?' }] }],
    systemInstruction: { parts: [{ text: 'Coach' }] },
    tools: [{ google_search: {} }],
  });
});

test('the relay refuses bad requests and hides the provider\'s own failure text', async () => {
  const { ask } = relayWith({ upstream: () => Response.json({ error: { message: 'API key service-key over quota' } }, { status: 429 }) });
  const missing = await ask({ Authorization: 'Bearer good' }, { systemPrompt: 's' });
  assert.equal(missing.status, 400);
  const refused = await ask({ Authorization: 'Bearer good' }, { prompt: 'q' });
  assert.equal(refused.status, 502);
  assert.deepEqual(await refused.json(), { error: 'The AI provider refused the request (HTTP 429)' });
});

const SSE = 'data: {"candidates":[{"content":{"parts":[{"text":"Hi"}]}}]}\r\n\r\n';

test('the relay refuses a user past the limit without asking the provider, and answers again after the window', async () => {
  assert.ok(psql(`insert into public.relay_usage values ('${USER_C}', now(), 100) on conflict (user_id) do update set window_start = now(), requests = 100;`).ok);
  const { ask, provider } = relayWith({ user: { id: USER_C }, upstream: () => new Response(SSE) });
  const refused = await ask({ Authorization: 'Bearer good' }, { prompt: 'q' });
  assert.equal(refused.status, 429);
  assert.ok(Number(refused.headers.get('retry-after')) > 3500);
  assert.equal((await refused.json()).error, 'You have asked the relay 100 questions in 60 minutes, its limit. Try again in 60 minutes.');
  assert.equal(provider().length, 0);

  assert.ok(psql(`update public.relay_usage set window_start = now() - interval '2 hours' where user_id = '${USER_C}';`).ok);
  const again = await ask({ Authorization: 'Bearer good' }, { prompt: 'q' });
  assert.equal(again.status, 200);
  assert.equal(await again.text(), SSE);
  assert.deepEqual(usage(USER_C), ['1']);
});

test('the relay asks nothing of the provider when it cannot count', async () => {
  for (const quota of [() => Response.json({ message: 'database down' }, { status: 503 }), () => Promise.reject(new TypeError('fetch failed')), () => Response.json({})]) {
    const { ask, provider } = relayWith({ upstream: () => new Response(SSE), quota });
    const res = await ask({ Authorization: 'Bearer good' }, { prompt: 'q' });
    assert.equal(res.status, 503);
    assert.match((await res.json()).error, /cannot check its usage limit/);
    assert.equal(provider().length, 0);
  }
});

test('the relay reads no body past its bound, whatever length it declares', async () => {
  const { send, ask, provider } = relayWith({ upstream: () => new Response(SSE) });
  const auth = { Authorization: 'Bearer good' };
  // A stream that never ends: the relay stops reading just past the bound.
  let pulled = 0;
  const endless = new ReadableStream({
    pull(controller) {
      pulled += 64 * 1024;
      controller.enqueue(new Uint8Array(64 * 1024).fill(0x20));
    },
  });
  const streamed = await send(auth, endless);
  assert.equal(streamed.status, 413);
  assert.deepEqual(await streamed.json(), { error: 'The question is too long' });
  assert.ok(pulled <= MAX_BODY_BYTES + 2 * 64 * 1024, String(pulled));

  // A declared length past the bound is refused before a byte is read.
  const untouched = new ReadableStream({ pull: () => assert.fail('the body was read') });
  const declared = await send({ ...auth, 'Content-Length': String(MAX_BODY_BYTES + 1) }, untouched);
  assert.equal(declared.status, 413);

  // At the bound exactly the body is read and answered; one byte more is not.
  const padded = (size) => {
    const core = JSON.stringify({ prompt: 'q' });
    return core + ' '.repeat(size - core.length);
  };
  assert.equal((await send(auth, padded(MAX_BODY_BYTES))).status, 200);
  assert.equal((await send(auth, padded(MAX_BODY_BYTES + 1))).status, 413);
  // Only the answered question reached the provider.
  assert.equal(provider().length, 1);
  // Within the bound, the prompt's own limit still holds.
  assert.equal((await ask(auth, { prompt: 'q'.repeat(200_001) })).status, 413);
});
