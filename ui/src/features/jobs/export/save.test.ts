import { beforeEach, expect, it, vi } from 'vitest';

const save = vi.fn<(options: unknown) => Promise<string | null>>();
const writeFile = vi.fn<(path: string, data: Uint8Array) => Promise<void>>();
vi.mock('../../../platform/dialog', () => ({ save: (o: unknown) => save(o) }));
vi.mock('../../../platform/fs', () => ({ writeFile: (p: string, d: Uint8Array) => writeFile(p, d) }));

const { saveCvAsDocx, saveCvAsPdf } = await import('./save');
const cv = {
  contact: { name: 'Ann', location: '', phone: '', email: '' },
  summary: 'S',
  education: [],
  certifications: [],
  experience: [],
  languages: [],
  skills: [],
};

beforeEach(() => {
  save.mockReset();
  writeFile.mockReset();
});

it('offers the name and one filter, and writes nothing when the dialog is dismissed', async () => {
  save.mockResolvedValueOnce(null);
  expect(await saveCvAsDocx(cv, 'Ann_CV.docx')).toBe('cancelled');
  expect(save).toHaveBeenCalledWith({ defaultPath: 'Ann_CV.docx', filters: [{ name: 'Word Document', extensions: ['docx'] }] });
  expect(writeFile).not.toHaveBeenCalled();
});

it('writes the document to the chosen path', async () => {
  save.mockResolvedValue('/tmp/out.pdf');
  expect(await saveCvAsPdf(cv, 'Ann_CV.pdf')).toBe('saved');
  expect(save).toHaveBeenCalledWith({ defaultPath: 'Ann_CV.pdf', filters: [{ name: 'PDF Document', extensions: ['pdf'] }] });
  const [path, bytes] = writeFile.mock.calls[0];
  expect(path).toBe('/tmp/out.pdf');
  expect(new TextDecoder().decode(bytes.subarray(0, 5))).toBe('%PDF-');

  save.mockResolvedValue('/tmp/out.docx');
  await saveCvAsDocx(cv, 'Ann_CV.docx');
  expect([...writeFile.mock.calls[1][1].subarray(0, 2)]).toEqual([0x50, 0x4b]); // a zip archive
});

it('passes a failed write on to the caller', async () => {
  save.mockResolvedValue('/read-only/out.pdf');
  writeFile.mockRejectedValue(new Error('Failed to write /read-only/out.pdf: Permission denied'));
  await expect(saveCvAsPdf(cv, 'Ann_CV.pdf')).rejects.toThrow('Permission denied');
});
