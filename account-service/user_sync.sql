-- The one table of the account service: one row per user, shared by every
-- client of that user. Row-level security lets a signed-in user read and write
-- their own row and nothing else; the public (anonymous) key reaches no row.
-- Run once in the project's database (for example with the SQL editor or
-- `psql -f user_sync.sql`); running it again changes nothing.

create table if not exists public.user_sync (
  user_id        uuid primary key references auth.users (id) on delete cascade,
  api_keys       jsonb not null default '{}'::jsonb,
  selected_model text not null default 'claude-sonnet',
  source         text not null default 'extension',
  updated_at     timestamptz not null default now(),
  app_data       jsonb not null default '{}'::jsonb,
  resume_text    text,
  profile        jsonb not null default '{}'::jsonb,
  constraint user_sync_api_keys_object check (jsonb_typeof(api_keys) = 'object'),
  constraint user_sync_app_data_object check (jsonb_typeof(app_data) = 'object'),
  constraint user_sync_profile_object check (jsonb_typeof(profile) = 'object')
);

alter table public.user_sync enable row level security;
-- The owner of the table is held to the policies too.
alter table public.user_sync force row level security;

revoke all on public.user_sync from anon;
grant select, insert, update, delete on public.user_sync to authenticated;

drop policy if exists "user_sync owner reads" on public.user_sync;
create policy "user_sync owner reads" on public.user_sync
  for select to authenticated
  using ((select auth.uid()) = user_id);

drop policy if exists "user_sync owner inserts" on public.user_sync;
create policy "user_sync owner inserts" on public.user_sync
  for insert to authenticated
  with check ((select auth.uid()) = user_id);

drop policy if exists "user_sync owner updates" on public.user_sync;
create policy "user_sync owner updates" on public.user_sync
  for update to authenticated
  using ((select auth.uid()) = user_id)
  with check ((select auth.uid()) = user_id);

drop policy if exists "user_sync owner deletes" on public.user_sync;
create policy "user_sync owner deletes" on public.user_sync
  for delete to authenticated
  using ((select auth.uid()) = user_id);
