// Model output is untrusted: it is turned into HTML here and nowhere else, and
// every byte of that HTML passes the sanitiser before a view may show it.

import DOMPurify from 'dompurify';
import { Marked } from 'marked';

const marked = new Marked({ gfm: true, breaks: true, async: false });

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

function plain(text: string): string {
  return `<p>${escapeHtml(text).replace(/\r?\n/g, '<br>')}</p>`;
}

/** Markdown (GitHub-flavoured, single line breaks kept) to sanitised HTML. */
export function renderMarkdown(text: string): string {
  // Without a DOM the sanitiser passes input through untouched; never trust that.
  if (!DOMPurify.isSupported) return plain(text);
  try {
    const html = marked.parse(text) as string;
    return DOMPurify.sanitize(html);
  } catch {
    return plain(text);
  }
}
