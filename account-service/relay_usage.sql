-- How much each user asks of the AI relay, so one account cannot run up the
-- service's AI bill: a fixed window per user, counted in one row. The relay
-- calls relay_take() with the user's own token before it asks the provider; the
-- function counts for the caller only (auth.uid()), and nobody reads or writes
-- the table directly. Run once after user_sync.sql; running it again changes
-- nothing. To change the limit, change the two constants and run it again.

create table if not exists public.relay_usage (
  user_id      uuid primary key references auth.users (id) on delete cascade,
  window_start timestamptz not null,
  requests     integer not null check (requests >= 0)
);

alter table public.relay_usage enable row level security;
-- No policy: the request roles reach no row; only relay_take(), running as the
-- table's owner, does.
revoke all on public.relay_usage from public, anon, authenticated;

-- Counts one request for the signed-in caller when it is within the limit, and
-- says whether it was: {"allowed": bool, "limit": n, "window_seconds": s,
-- "retry_after": s}. A refused request is not counted.
create or replace function public.relay_take()
returns json
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  max_requests constant integer := 100;
  window_length constant interval := interval '1 hour';
  caller uuid := auth.uid();
  used integer;
  started timestamptz;
  allowed boolean;
begin
  if caller is null then
    raise exception 'relay_take needs a signed-in user' using errcode = '42501';
  end if;
  insert into public.relay_usage (user_id, window_start, requests)
  values (caller, now(), 0)
  on conflict (user_id) do nothing;
  -- The row lock makes two requests at once count as two.
  select requests, window_start into used, started
  from public.relay_usage where user_id = caller for update;
  if started <= now() - window_length then
    used := 0;
    started := now();
  end if;
  allowed := used < max_requests;
  if allowed then
    used := used + 1;
  end if;
  update public.relay_usage set requests = used, window_start = started where user_id = caller;
  return json_build_object(
    'allowed', allowed,
    'limit', max_requests,
    'window_seconds', extract(epoch from window_length)::integer,
    'retry_after', greatest(1, ceil(extract(epoch from (started + window_length - now())))::integer)
  );
end;
$$;

revoke all on function public.relay_take() from public, anon;
grant execute on function public.relay_take() to authenticated;
