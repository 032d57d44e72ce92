import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../platform/bridge', () => ({ operate: vi.fn() }));

import { operate } from '../platform/bridge';

const operateMock = vi.mocked(operate);

// Nothing listens there: a signed-out client never calls the service.
const SERVICE = 'http://127.0.0.1:9';

beforeEach(() => {
  vi.resetModules();
  operateMock.mockReset();
  operateMock.mockResolvedValue({ url: `${SERVICE}/`, anonKey: 'public-anon-key' });
});

const load = () => import('./account');

describe('without an account service', () => {
  it('has no session and no client', async () => {
    operateMock.mockRejectedValue(new Error('No account service is configured in this build'));
    const { getSession, getAccountClient, accountConfig } = await load();
    await expect(getSession()).resolves.toBeNull();
    await expect(getAccountClient()).resolves.toBeNull();
    await expect(accountConfig()).resolves.toBeNull();
  });

  it('treats an incomplete configuration as none', async () => {
    operateMock.mockResolvedValue({ url: SERVICE, anonKey: '' });
    const { getSession } = await load();
    await expect(getSession()).resolves.toBeNull();
  });
});

describe('getSession', () => {
  it('is null for a signed-out user and asks the core for the configuration once', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const { getSession } = await load();
    await expect(getSession()).resolves.toBeNull();
    await expect(getSession()).resolves.toBeNull();
    expect(operateMock).toHaveBeenCalledTimes(1);
    expect(operateMock).toHaveBeenCalledWith('account_config');
    expect(fetchSpy).not.toHaveBeenCalled();
    fetchSpy.mockRestore();
  });
});

describe('displayNameOf', () => {
  it.each([
    ['the full name', { email: 'a@example.com', user_metadata: { full_name: ' Ada Lovelace ' } }, 'Ada Lovelace'],
    ['the e-mail without a name', { email: 'a@example.com', user_metadata: { full_name: 7 } }, 'a@example.com'],
    ['nothing without either', { email: '', user_metadata: {} }, null],
  ])('is %s', async (_label, user, name) => {
    const { displayNameOf } = await load();
    expect(displayNameOf({ user } as never)).toBe(name);
    expect(displayNameOf(null)).toBeNull();
  });
});
