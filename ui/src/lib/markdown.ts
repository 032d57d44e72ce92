// Model output is untrusted: it is turned into HTML here and nowhere else, and
// every byte of that HTML passes the sanitiser before a view may show it. The
// sanitiser keeps only what markdown needs; no forms, styles, classes or ids (an
// answer must not be able to dress itself up as part of the app or clobber
// names the page uses), links only to the web, pictures only from the app
// itself or inline data.

import DOMPurify from 'dompurify';
import { Marked, type Token, type TokensList } from 'marked';

// The engine runs some of the lexer's expressions slowly, reading the whole
// rest of the text even where the first characters already rule them out, and
// the lexer tries each at every block: most of the lexing time, and it grows
// with the square of the text. These rules run only where their block may be.
const BLANK_LINE = /\n[ \t]*\n/;
/** A setext heading's underline, which comes before the paragraph's first blank line. */
const UNDERLINE = /\n {0,3}(?:=+|-+)[ \t]*(?:\n|$)/;
const onlyAt = (start: RegExp) => (src: string) => (start.test(src) ? false : undefined);

const marked = new Marked({
  gfm: true,
  breaks: true,
  async: false,
  renderer: {
    // Task lists read as text: the sanitiser keeps no form elements.
    checkbox: ({ checked }) => (checked ? '☑ ' : '☐ '),
  },
  tokenizer: {
    hr: onlyAt(/^ {0,3}[-_*]/),
    blockquote: onlyAt(/^ {0,3}>/),
    html: onlyAt(/^ {0,3}</),
    lheading(src: string) {
      const blank = src.search(BLANK_LINE);
      return UNDERLINE.test(blank === -1 ? src : src.slice(0, blank + 1)) ? false : undefined;
    },
  },
});

const ALLOWED_TAGS = [
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'p',
  'br',
  'hr',
  'div',
  'span',
  'strong',
  'b',
  'em',
  'i',
  'del',
  's',
  'sub',
  'sup',
  'kbd',
  'ul',
  'ol',
  'li',
  'a',
  'code',
  'pre',
  'blockquote',
  'img',
  'table',
  'thead',
  'tbody',
  'tr',
  'th',
  'td',
];
const ALLOWED_ATTR = ['href', 'title', 'src', 'alt', 'align', 'start'];

const WEB_LINK = /^(?:https?:|mailto:)/i;
const INLINE_IMAGE = /^data:image\/(?:png|jpeg|gif|webp);base64,/i;

let hooked = false;
function installHooks(): void {
  if (hooked) return;
  hooked = true;
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    const el = node as Element;
    if (el.tagName === 'A') {
      const href = el.getAttribute('href');
      if (href !== null && !WEB_LINK.test(href.trim())) el.removeAttribute('href');
    } else if (el.tagName === 'IMG') {
      const src = (el.getAttribute('src') ?? '').trim();
      // An address on another host would let an answer call out when shown.
      const sameApp = src !== '' && !/^[a-z][a-z0-9+.-]*:/i.test(src) && !src.startsWith('//');
      if (!INLINE_IMAGE.test(src) && !sameApp) el.remove();
    }
  });
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

function plain(text: string): string {
  return `<p>${escapeHtml(text).replace(/\r?\n/g, '<br>')}</p>`;
}

/** Whether HTML can be sanitised here: without a DOM the sanitiser passes input through untouched. */
export function canSanitize(): boolean {
  return DOMPurify.isSupported;
}

/** Model HTML made safe to show. Only call when `canSanitize()`. */
export function sanitizeHtml(html: string): string {
  installHooks();
  return DOMPurify.sanitize(html, {
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    KEEP_CONTENT: true,
  });
}

/** The block tokens of markdown, as `renderMarkdown` reads it. */
export function markdownBlocks(text: string): TokensList {
  return marked.lexer(text);
}

/** HTML of block tokens, not yet sanitised. */
export function blocksToHtml(tokens: Token[]): string {
  return marked.parser(tokens);
}

/** Every token of `tokens`, nested ones included. */
export function walkBlocks(tokens: Token[], visit: (token: Token) => void): void {
  marked.walkTokens(tokens, visit);
}

/** Markdown (GitHub-flavoured, single line breaks kept) to sanitised HTML. */
export function renderMarkdown(text: string): string {
  if (!canSanitize()) return plain(text);
  try {
    return sanitizeHtml(marked.parse(text) as string);
  } catch {
    return plain(text);
  }
}

// Every kind of block and span an answer holds, for the engine to compile the
// code that reads and cleans them before the first answer needs it.
const WARM_SAMPLE = [
  '## Approach',
  'We keep a **hash map** and walk the array *once*, in `O(n)` time; see [the notes](https://example.com).',
  '1. Read the next value.\n2. Look it up.\n   - nested\n- [x] done',
  '```python\ndef two_sum(nums, target):\n    seen = {}\n    return []\n```',
  '| Approach | Time |\n|---|:---:|\n| Hash map | O(n) |',
  '> A quote\nwith a lazy line and ~~a strike~~.',
  'Title\n---',
  '***',
].join('\n\n');

/**
 * The first answer after start-up would otherwise pay for compiling the lexer,
 * renderer and sanitiser: about twice the time of later answers, enough to
 * hold a long answer's first render past a frame. Renders a sample a few
 * times, one task each, once the page has settled, and shows none of it.
 */
export function warmUpMarkdown(times = 4, gapMs = 40): void {
  if (!canSanitize() || times <= 0) return;
  renderMarkdown(WARM_SAMPLE);
  setTimeout(() => warmUpMarkdown(times - 1, gapMs), gapMs);
}

type Node = { type: string; text?: string; tokens?: Node[]; items?: Node[] };

function wordsOf(nodes: readonly Node[]): string {
  return nodes
    .map((node) => {
      if (node.type === 'html' || node.type === 'space' || node.type === 'hr') return '';
      if (node.type === 'br') return ' ';
      if (node.items) return node.items.map((item) => wordsOf([item])).join(' ');
      if (node.tokens) return wordsOf(node.tokens);
      return node.text ?? '';
    })
    .join('');
}

/** Markdown read as plain words, for a one-line note: "## **Overall** Assessment" → "Overall Assessment". */
export function plainText(markdown: string): string {
  try {
    return wordsOf(marked.lexer(markdown) as Node[])
      .replace(/\s+/g, ' ')
      .trim();
  } catch {
    return markdown.trim();
  }
}
