import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppSettings } from '../../platform/records';

const mocks = vi.hoisted(() => ({
  session: null as null | { user: { id: string }; access_token: string },
  client: null as unknown,
}));

vi.mock('../../app/account', () => ({
  getSession: vi.fn(async () => mocks.session),
  getAccountClient: vi.fn(async () => mocks.client),
}));
vi.mock('../../app/settings', async () => {
  const { writable: w } = await import('svelte/store');
  const { defaultSettings } = await vi.importActual<typeof import('../../app/settings')>('../../app/settings');
  const settings = w(defaultSettings());
  return {
    settings,
    coreSettings: w(null),
    defaultSettings,
    onSettingsSaved: vi.fn(),
    applySyncedSettings: vi.fn(async (patch: Partial<AppSettings>) => settings.update((s) => ({ ...s, ...patch }))),
  };
});
vi.mock('../../app/documents', async () => {
  const { resumeText } = await import('../../app/documentStore');
  return {
    onDocumentsChanged: vi.fn(),
    saveResumeFromSync: vi.fn(async (text: string) => resumeText.set(text)),
  };
});

import { careerPages, type CareerPage } from '../../app/careerPages';
import { onDocumentsChanged, saveResumeFromSync } from '../../app/documents';
import { resumeText, type CVTemplate } from '../../app/documentStore';
import { applySyncedSettings, coreSettings, defaultSettings, onSettingsSaved, settings } from '../../app/settings';
import {
  buildSyncRow,
  mergeSettings,
  mergeSyncedData,
  normalizeRow,
  pullSync,
  pushSync,
  PUSHED,
  syncNow,
  SYNC_SUCCESS,
  watchForPushes,
  type PushData,
} from './sync';

const local = (over: Partial<AppSettings> = {}): AppSettings => ({ ...defaultSettings(), selectedModel: 'claude-haiku', ...over });

const page: CareerPage = { id: 'abc123', url: 'https://boards.example.com/acme', label: 'Acme', lastCrawledAt: null };
const template = { file_name: 'cv.pdf', sections: [] } as unknown as CVTemplate;

describe('mergeSettings', () => {
  it.each<[string, Partial<AppSettings>, Record<string, unknown>, Partial<AppSettings>]>([
    [
      'fills empty keys',
      {},
      { api_keys: { anthropicKey: 'sk-ant-row', geminiKey: 'AIza-row' } },
      { anthropicKey: 'sk-ant-row', geminiKey: 'AIza-row', selectedModel: 'claude-sonnet' },
    ],
    [
      'never overwrites a set key',
      { anthropicKey: 'sk-ant-mine', selectedModel: 'gpt53' },
      { api_keys: { anthropicKey: 'sk-ant-row' }, selected_model: 'gpt53' },
      {},
    ],
    ['takes the row model', { selectedModel: 'claude-haiku' }, { selected_model: 'gemini-flash' }, { selectedModel: 'gemini-flash' }],
    ['keeps the local model when the row names an unknown one', { selectedModel: 'claude-haiku' }, { selected_model: 'gpt-9-ultra' }, {}],
    [
      "never trades this machine's own model server for the row's cloud model",
      { selectedModel: 'local' },
      { selected_model: 'gemini-pro' },
      {},
    ],
    ["never takes another machine's local choice", { selectedModel: 'gpt53' }, { selected_model: 'local' }, {}],
    ['a row without a model means the default model', { selectedModel: 'gpt53' }, {}, { selectedModel: 'claude-sonnet' }],
    [
      'fills only empty Cloudflare values',
      { cloudflareAccountId: 'mine', selectedModel: 'claude-sonnet' },
      { app_data: { cloudflare: { accountId: 'theirs', apiToken: 'tok' } } },
      { cloudflareApiToken: 'tok' },
    ],
    [
      'ignores keys of the wrong kind',
      { selectedModel: 'claude-sonnet' },
      { api_keys: { openaiKey: 42 }, app_data: { cloudflare: 'x' } },
      {},
    ],
  ])('%s', (_label, mine, row, patch) => {
    expect(mergeSettings(local(mine), normalizeRow(row))).toEqual(patch);
  });
});

describe('mergeSyncedData', () => {
  beforeEach(() => {
    vi.mocked(applySyncedSettings).mockClear();
    vi.mocked(saveResumeFromSync).mockClear();
    settings.set(local({ selectedModel: 'claude-sonnet' }));
    resumeText.set(null);
    careerPages.set([]);
  });

  it('saves changed settings to the core and fills an empty resume and career list', async () => {
    const row = normalizeRow({
      api_keys: { openaiKey: 'sk-row' },
      resume_text: 'Row resume',
      app_data: { career_pages: [page, { url: 42 }, { url: ' https://jobs.example.org ', label: 'Org' }] },
    });
    await mergeSyncedData(row);
    expect(applySyncedSettings).toHaveBeenCalledWith({ openaiKey: 'sk-row' });
    expect(get(settings).openaiKey).toBe('sk-row');
    expect(saveResumeFromSync).toHaveBeenCalledWith('Row resume', 'synced-resume');
    const pages = get(careerPages);
    expect(pages).toHaveLength(2);
    expect(pages[0]).toEqual(page);
    expect(pages[1]).toMatchObject({ url: 'https://jobs.example.org', label: 'Org', lastCrawledAt: null });
  });

  it('keeps a local resume and career list and saves nothing when nothing changes', async () => {
    resumeText.set('My resume');
    const mine = [{ ...page, id: 'mine' }];
    careerPages.set(mine);
    await mergeSyncedData(normalizeRow({ selected_model: 'claude-sonnet', resume_text: 'Row resume', app_data: { career_pages: [page] } }));
    expect(applySyncedSettings).not.toHaveBeenCalled();
    expect(saveResumeFromSync).not.toHaveBeenCalled();
    expect(get(careerPages)).toBe(mine);
  });
});

describe('buildSyncRow', () => {
  const push = (over: Partial<PushData> = {}): PushData => ({
    apiKeys: { anthropicKey: 'a', openaiKey: 'o', geminiKey: 'g' },
    selectedModel: 'gpt53',
    ...over,
  });
  const now = new Date('2026-03-01T10:00:00Z');
  const stored = {
    tracked_jobs: [{ id: 1 }],
    cv_template: { file_name: 'old.pdf' },
    cloudflare: { accountId: 'old', apiToken: 'old' },
    career_pages: [page],
  };

  it('writes the desktop row and keeps what other clients stored', () => {
    const row = buildSyncRow('u1', push({ resumeText: null }), stored, now);
    expect(row).toEqual({
      user_id: 'u1',
      api_keys: { anthropicKey: 'a', openaiKey: 'o', geminiKey: 'g' },
      selected_model: 'gpt53',
      source: 'desktop',
      updated_at: '2026-03-01T10:00:00.000Z',
      // No Cloudflare credentials or pages in this push: those keys are this client's and go.
      app_data: { tracked_jobs: [{ id: 1 }], cv_template: { file_name: 'old.pdf' } },
      resume_text: null,
    });
  });

  it.each<[string, Partial<PushData>, Record<string, unknown>]>([
    [
      'no cloudflare key when both values are empty',
      { cloudflare: { accountId: '', apiToken: '' } },
      { tracked_jobs: [{ id: 1 }], cv_template: { file_name: 'old.pdf' } },
    ],
    [
      'Cloudflare and pages when present',
      { cloudflare: { accountId: 'id', apiToken: '' }, careerPages: [page] },
      {
        tracked_jobs: [{ id: 1 }],
        cv_template: { file_name: 'old.pdf' },
        cloudflare: { accountId: 'id', apiToken: '' },
        career_pages: [page],
      },
    ],
    ['a new template replaces the stored one', { cvTemplate: template }, { tracked_jobs: [{ id: 1 }], cv_template: template }],
    ['a cleared template removes it', { cvTemplate: null }, { tracked_jobs: [{ id: 1 }] }],
  ])('app_data: %s', (_label, over, appData) => {
    expect(buildSyncRow('u1', push(over), stored, now).app_data).toEqual(appData);
  });

  it("leaves the row's model as it is while this machine's own server is chosen", () => {
    const row = buildSyncRow('u1', push({ selectedModel: 'local' }), {}, now);
    expect(row).not.toHaveProperty('selected_model');
    expect(row).toMatchObject({ user_id: 'u1', source: 'desktop' });
  });

  it('leaves the resume column out when the push carries no resume value', () => {
    expect(buildSyncRow('u1', push(), {}, now)).not.toHaveProperty('resume_text');
    expect(buildSyncRow('u1', push({ resumeText: 'CV text' }), {}, now).resume_text).toBe('CV text');
  });
});

// A stand-in for the library's table client: the stored row, and what was written.
function fakeClient({
  row = null as Record<string, unknown> | null,
  readError = null as string | null,
  writeError = null as string | null,
} = {}) {
  const written: Record<string, unknown>[] = [];
  const release: (() => void)[] = [];
  let hold = false;
  const client = {
    written,
    holdWrites() {
      hold = true;
    },
    releaseWrites() {
      hold = false;
      release.splice(0).forEach((r) => r());
    },
    from: () => ({
      select: () => ({
        eq: () => ({ maybeSingle: async () => ({ data: row, error: readError ? { message: readError } : null }) }),
      }),
      upsert: async (value: Record<string, unknown>, options: unknown) => {
        expect(options).toEqual({ onConflict: 'user_id' });
        if (hold) await new Promise<void>((r) => release.push(r));
        written.push(value);
        return { error: writeError ? { message: writeError } : null };
      },
    }),
  };
  return client;
}

describe('pushing and pulling', () => {
  beforeEach(() => {
    mocks.session = { user: { id: 'user-1' }, access_token: 'jwt' };
    settings.set(local({ anthropicKey: 'sk-ant-mine', selectedModel: 'claude-sonnet' }));
    resumeText.set(null);
    careerPages.set([]);
  });

  it('reads the stored app_data before the upsert so other clients keep theirs', async () => {
    const client = fakeClient({ row: { app_data: { tracked_jobs: ['j'] } } });
    mocks.client = client;
    await expect(pushSync({ apiKeys: { anthropicKey: 'a', openaiKey: '', geminiKey: '' }, selectedModel: 'claude-sonnet' })).resolves.toBe(
      true,
    );
    expect(client.written[0]).toMatchObject({ user_id: 'user-1', app_data: { tracked_jobs: ['j'] } });
  });

  it('skips a second push while one runs', async () => {
    const client = fakeClient();
    mocks.client = client;
    client.holdWrites();
    const data: PushData = { apiKeys: { anthropicKey: '', openaiKey: '', geminiKey: '' }, selectedModel: 'claude-sonnet' };
    const first = pushSync(data);
    await vi.waitFor(() => expect(client.written).toHaveLength(0));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await new Promise((r) => setTimeout(r, 10));
    await expect(pushSync(data)).resolves.toBe(false);
    expect(warn).toHaveBeenCalledWith('[Corvane] Sync already in progress, skipping');
    client.releaseWrites();
    await expect(first).resolves.toBe(true);
    expect(client.written).toHaveLength(1);
  });

  it.each([
    [
      'the row cannot be read',
      { readError: 'permission denied for table user_sync' },
      'Sync failed: permission denied for table user_sync',
      0,
    ],
    [
      'the upsert is refused',
      { writeError: 'new row violates row-level security policy' },
      'Sync failed: new row violates row-level security policy',
      1,
    ],
    ['all goes well', {}, SYNC_SUCCESS, 1],
  ])('the Sync flow reports it when %s', async (_label, faults, message, writes) => {
    const client = fakeClient(faults);
    mocks.client = client;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(syncNow()).resolves.toBe(message);
    expect(client.written).toHaveLength(writes);
  });

  it('the Sync flow pushes the merged keys and a missing resume as null', async () => {
    const client = fakeClient({
      row: { user_id: 'user-1', api_keys: { geminiKey: 'AIza-row' }, selected_model: 'gemini-pro', app_data: {} },
    });
    mocks.client = client;
    await expect(syncNow()).resolves.toBe(SYNC_SUCCESS);
    expect(client.written[0]).toMatchObject({
      api_keys: { anthropicKey: 'sk-ant-mine', openaiKey: '', geminiKey: 'AIza-row' },
      selected_model: 'gemini-pro',
      resume_text: null,
      source: 'desktop',
    });
  });

  it('pushes after a save and after document changes, as each of them asks', async () => {
    const client = fakeClient({ row: { app_data: { tracked_jobs: ['j'], cv_template: { file_name: 'old.pdf' } } } });
    mocks.client = client;
    watchForPushes();
    const afterSave = vi.mocked(onSettingsSaved).mock.calls[0][0];
    const afterDocuments = vi.mocked(onDocumentsChanged).mock.calls[0][0];

    await afterSave(get(settings));
    await afterDocuments({ document: 'resume', resumeText: 'New resume' });
    await afterDocuments({ document: 'cvTemplate', resumeText: 'New resume', cvTemplate: template });
    await afterDocuments({ document: 'cvTemplate', resumeText: null, cvTemplate: null });
    await afterDocuments({ document: 'resume', resumeText: null });

    const [saved, resume, uploaded, cleared, removed] = client.written as { resume_text?: unknown; app_data: Record<string, unknown> }[];
    expect(saved.resume_text).toBeNull();
    expect(saved.app_data.cv_template).toEqual({ file_name: 'old.pdf' });
    expect(resume.resume_text).toBe('New resume');
    expect(uploaded.app_data.cv_template).toEqual(template);
    expect(cleared.app_data).toEqual({ tracked_jobs: ['j'] });
    // A removed resume is removed from the row, so the start-up merge cannot bring it back.
    expect(removed).toHaveProperty('resume_text', null);

    mocks.session = null;
    await expect(afterSave(get(settings))).resolves.toBeNull();
    expect(client.written).toHaveLength(5);
  });

  it('pushes what the core holds after a save or a model choice, waiting for a push that still runs', async () => {
    const client = fakeClient({ row: { selected_model: 'claude-sonnet' } });
    mocks.client = client;
    watchForPushes();
    const afterSave = vi.mocked(onSettingsSaved).mock.calls[0][0];
    const core = coreSettings as unknown as { set: (s: AppSettings) => void };
    // A key typed but not saved stays on this machine.
    settings.set(local({ anthropicKey: 'sk-ant-typed', selectedModel: 'gemini-pro' }));
    core.set(local({ anthropicKey: 'sk-ant-saved', selectedModel: 'claude-opus' }));

    client.holdWrites();
    const first = afterSave(get(settings));
    await vi.waitFor(() => expect(client.written).toHaveLength(0));
    await new Promise((r) => setTimeout(r, 10));
    core.set(local({ anthropicKey: 'sk-ant-saved', selectedModel: 'gpt53' }));
    const second = afterSave(get(settings));
    client.releaseWrites();
    await expect(first).resolves.toBe(PUSHED);
    await expect(second).resolves.toBe(PUSHED);
    expect(client.written.map((r) => r.selected_model)).toEqual(['claude-opus', 'gpt53']);
    expect(client.written[1]).toMatchObject({ api_keys: { anthropicKey: 'sk-ant-saved' } });

    mocks.client = fakeClient({ writeError: 'new row violates row-level security policy' });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(afterSave(get(settings))).resolves.toBe('Not synced to your Corvane account: new row violates row-level security policy');
    core.set(null as unknown as AppSettings);
  });

  it('pulls nothing without a session and fills the defaults of a sparse row', async () => {
    mocks.client = fakeClient({ row: { user_id: 'user-1' } });
    await expect(pullSync()).resolves.toEqual({
      user_id: 'user-1',
      api_keys: { anthropicKey: '', openaiKey: '', geminiKey: '' },
      selected_model: 'claude-sonnet',
      source: 'extension',
      updated_at: null,
      app_data: {},
      resume_text: null,
      profile: { name: '', email: '', phone: '', linkedin: '', location: '' },
    });
    mocks.session = null;
    await expect(pullSync()).resolves.toBeNull();
    expect(await syncNow()).toBe('Sync failed: you are not signed in');
  });
});
