import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../platform/bridge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../platform/bridge')>();
  return { ...actual, invoke: vi.fn(), operate: vi.fn() };
});

import { invoke, operate } from '../../platform/bridge';
import { clearCvTemplate, clearResume, onDocumentsChanged, uploadCvTemplate, uploadResume } from '../../app/documents';
import { cvTemplateFileName, isParsingResume, resumeFileName, resumeText } from '../../app/documentStore';
import { CV_TEMPLATE, MAX_RESUME_BYTES, RESUME, chooseAndUpload, uploadDropped } from './upload';

const invokeMock = vi.mocked(invoke);
const operateMock = vi.mocked(operate);

/** The host as a user drives it: the dialog returns `path`, the file measures `size`. */
function pick(path: string | null, size: number) {
  operateMock.mockImplementation(async (op: string) => {
    if (op === 'open_dialog') return path;
    if (op === 'file_size') return size;
    if (op === 'store_dropped_file') return '/run/user/1000/app.corvane-drops-x/y/notes.txt';
    throw new Error(`unexpected operation ${op}`);
  });
}

beforeEach(() => {
  invokeMock.mockReset();
  operateMock.mockReset();
  for (const s of [resumeText, resumeFileName, cvTemplateFileName]) s.set(null);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('choosing a resume', () => {
  it('uploads a file of exactly 10 MiB', async () => {
    pick('/home/jane/cv.pdf', MAX_RESUME_BYTES);
    invokeMock.mockResolvedValueOnce('Jane Doe' as never);
    expect(await chooseAndUpload(RESUME)).toEqual({ ok: true, text: 'Resume uploaded successfully!' });
    expect(invokeMock).toHaveBeenCalledWith('upload_resume', { filePath: '/home/jane/cv.pdf' });
    expect([get(resumeText), get(resumeFileName), get(isParsingResume)]).toEqual(['Jane Doe', 'cv.pdf', false]);
  });

  it('refuses one byte more without calling the core', async () => {
    pick('/home/jane/cv.pdf', MAX_RESUME_BYTES + 1);
    expect(await chooseAndUpload(RESUME)).toEqual({ ok: false, text: 'File is too large (10.0MB). Maximum size is 10MB.' });
    expect(invokeMock).not.toHaveBeenCalled();
  });

  it('changes nothing when the dialog is cancelled', async () => {
    pick(null, 0);
    const picked = vi.fn();
    expect(await chooseAndUpload(RESUME, picked)).toBeNull();
    expect(picked).not.toHaveBeenCalled();
    expect(invokeMock).not.toHaveBeenCalled();
  });

  it("shows the core's own text, and the card's fallback for a failure without one", async () => {
    pick('/home/jane/scan.pdf', 10);
    invokeMock.mockRejectedValueOnce(new Error('Could not extract text from the file. The file may be empty or image-based.'));
    expect(await chooseAndUpload(RESUME)).toEqual({
      ok: false,
      text: 'Could not extract text from the file. The file may be empty or image-based.',
    });
    invokeMock.mockRejectedValueOnce(new Error(''));
    expect(await chooseAndUpload(RESUME)).toEqual({ ok: false, text: 'Failed to load resume' });
    expect(get(resumeText)).toBeNull();
  });

  it('goes on when the size cannot be read', async () => {
    operateMock.mockImplementation(async (op: string) => {
      if (op === 'open_dialog') return '/home/jane/cv.txt';
      throw new Error('Cannot read /home/jane/cv.txt');
    });
    invokeMock.mockResolvedValueOnce('text' as never);
    expect(await chooseAndUpload(RESUME)).toMatchObject({ ok: true });
  });
});

describe('file names', () => {
  it.each([
    ['/home/jane/docs/', 'resume'],
    ['C:\\Users\\jane\\My CV.docx', 'My CV.docx'],
    ['/home/jane/cv.txt', 'cv.txt'],
  ])('a resume from %j is called %j', async (path, name) => {
    invokeMock.mockResolvedValueOnce('text' as never);
    await uploadResume(path);
    expect(get(resumeFileName)).toBe(name);
  });

  it.each([
    [{}, '/home/jane/', 'template'],
    [{}, '/home/jane/layout.pdf', 'layout.pdf'],
    [{ file_name: 'From the core.docx' }, '/tmp/x.docx', 'From the core.docx'],
  ])('a template %j from %j is called %j', async (fields, path, name) => {
    invokeMock.mockResolvedValueOnce(JSON.stringify({ sections: [], ...fields }) as never);
    await uploadCvTemplate(path);
    expect(get(cvTemplateFileName)).toBe(name);
  });

  it('refuses a template reply that is not a template', async () => {
    invokeMock.mockResolvedValueOnce('not json' as never);
    await expect(uploadCvTemplate('/a.pdf')).rejects.toThrow('Failed to parse CV template');
    expect(get(cvTemplateFileName)).toBeNull();
  });
});

describe('dropped files', () => {
  const dropped = (name: string, size: number) => new File([new Uint8Array(size)], name);

  it('keeps the bytes through the host and uploads the kept file', async () => {
    pick(null, 0);
    invokeMock.mockResolvedValueOnce('notes' as never);
    expect(await uploadDropped(RESUME, dropped('notes.txt', 5))).toEqual({ ok: true, text: 'Resume uploaded successfully!' });
    expect(operateMock).toHaveBeenCalledWith('store_dropped_file', { name: 'notes.txt', base64: 'AAAAAAA=' });
    expect(invokeMock).toHaveBeenCalledWith('upload_resume', { filePath: '/run/user/1000/app.corvane-drops-x/y/notes.txt' });
    expect(get(resumeFileName)).toBe('notes.txt');
  });

  it.each([
    ['photo.png', RESUME, 10, RESUME.wrongType],
    ['README', RESUME, 10, RESUME.wrongType],
    ['notes.txt', CV_TEMPLATE, 10, CV_TEMPLATE.wrongType],
    ['big.PDF', RESUME, MAX_RESUME_BYTES + 1, 'File is too large (10.0MB). Maximum size is 10MB.'],
  ])('refuses %s before reading it', async (name, kind, size, text) => {
    pick(null, 0);
    expect(await uploadDropped(kind, dropped(name, size))).toEqual({ ok: false, text });
    expect(operateMock).not.toHaveBeenCalled();
    expect(invokeMock).not.toHaveBeenCalled();
  });
});

describe('the documents-changed hook', () => {
  it('reports uploads and removals, and a failing listener never fails the upload', async () => {
    const seen: unknown[] = [];
    const stopSeen = onDocumentsChanged((change) => void seen.push(change));
    const stopFailing = onDocumentsChanged(async () => {
      throw new Error('offline');
    });
    invokeMock.mockResolvedValueOnce('Jane' as never);
    await expect(uploadResume('/cv.txt')).resolves.toBe('Jane');
    await clearCvTemplate();
    await clearResume();
    expect(seen).toEqual([
      { document: 'resume', resumeText: 'Jane' },
      { document: 'cvTemplate', resumeText: 'Jane', cvTemplate: null },
      { document: 'resume', resumeText: null },
    ]);
    expect(console.error).toHaveBeenCalledWith('Resume Supabase sync skipped:', expect.any(Error));
    stopSeen();
    stopFailing();
  });
});
