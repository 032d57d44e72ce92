-- What the hosted service provides before user_sync.sql runs: the two request
-- roles, the users table and auth.uid(), which reads the caller's id from the
-- request's verified token claims.
create role anon nologin;
create role authenticated nologin;
create schema auth;
grant usage on schema auth to anon, authenticated;
create table auth.users (id uuid primary key);
create function auth.uid() returns uuid language sql stable as $$
  select nullif(current_setting('request.jwt.claim.sub', true), '')::uuid
$$;
grant usage on schema public to anon, authenticated;
