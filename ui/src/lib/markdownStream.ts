// A streamed answer rendered as it grows, at the cost of what is new: blocks
// that can no longer change are rendered once and kept, and only the open end
// of the text is rendered again. Every piece of HTML is sanitised before it is
// shown, and what is shown always equals `renderMarkdown` of the whole text.

import type { Token } from 'marked';
import { throttleToFrames } from './frame';
import { blocksToHtml, canSanitize, markdownBlocks, renderMarkdown, sanitizeHtml, walkBlocks } from './markdown';

/** What changes in the view after an update. */
export interface MarkdownPatch {
  /** True: what was settled stays; false: everything shown so far goes. */
  keep: boolean;
  /** HTML of blocks settled by this update; shown after the settled part and never rendered again. */
  settled: string;
  /** HTML of the open end of the text; replaces the open end shown before. */
  open: string;
}

/**
 * Where the open end of the text begins, as an index into `tokens`. Whether a
 * block has ended can hang on the two lines that follow it (a table's header
 * and delimiter rows end a paragraph, "2" may yet become "2." of a list), so the
 * open end begins at the last block start that has two whole lines after it.
 */
function openFrom(tokens: Token[], text: string): number {
  let last = tokens.length - 1;
  while (last > 0 && tokens[last].type === 'space') last--;
  const starts: number[] = [];
  let at = 0;
  for (const token of tokens) {
    // The tokens must tile the text exactly for their offsets to mean anything.
    if (!text.startsWith(token.raw, at)) return 0;
    starts.push(at);
    at += token.raw.length;
  }
  for (let i = last; i > 0; i--) {
    // Blank lines end no list: the block after them decides.
    if (tokens[i].type === 'space') continue;
    const first = text.indexOf('\n', starts[i]);
    if (first !== -1 && text.indexOf('\n', first + 1) !== -1) return i;
  }
  return 0;
}

/**
 * Link reference definitions reach back into blocks already rendered, and raw
 * HTML may open an element that later blocks fall into: an answer with either
 * is rendered whole each time.
 */
function needsWholeRender(tokens: Token[] & { links?: Record<string, unknown> }): boolean {
  if (tokens.links && Object.keys(tokens.links).length > 0) return true;
  let html = false;
  walkBlocks(tokens, (token) => {
    if (token.type === 'html' || token.type === 'def') html = true;
  });
  return html;
}

/**
 * How much text one lexer run reads while more follows. Some of the lexer's
 * expressions read the whole rest of their input, so a long text read whole
 * costs more than its length (190 KB: 220 ms whole, 100 ms a stretch at a time).
 */
const LEX_SPAN = 2048;

export class MarkdownStream {
  private text = '';
  /** Offset in `text` where the open end begins; everything before it is settled. */
  private settledTo = 0;
  private whole = false;

  constructor(private readonly span = LEX_SPAN) {}

  /** The patch that turns the view of the previous text into the view of `text`. */
  update(input: string): MarkdownPatch {
    // The lexer reads carriage returns as line feeds; offsets must agree with it.
    const text = input.includes('\r') ? input.replace(/\r\n?/g, '\n') : input;
    const grows = text.startsWith(this.text);
    if (!grows) {
      this.settledTo = 0;
      this.whole = false;
    }
    this.text = text;
    if (!canSanitize()) return { keep: false, settled: '', open: renderMarkdown(text) };
    if (this.whole) return this.wholeRender();
    try {
      let settled = '';
      let span = this.span;
      for (;;) {
        const rest = text.slice(this.settledTo);
        // A stretch reads like the text of a stream that has come that far:
        // what is settled in it is settled in the whole text.
        const end = rest.length > 2 * span ? span : rest.length;
        const piece = rest.slice(0, end);
        const tokens = markdownBlocks(piece);
        if (needsWholeRender(tokens)) return this.wholeRender();
        const cut = openFrom(tokens, piece);
        const done = tokens.slice(0, cut);
        if (done.length) settled += blocksToHtml(done);
        for (const token of done) this.settledTo += token.raw.length;
        // One pass of the sanitiser for all that settled: each pass has a cost of its own.
        if (end === rest.length)
          return { keep: grows, settled: settled && sanitizeHtml(settled), open: sanitizeHtml(blocksToHtml(tokens.slice(cut))) };
        // A block longer than the stretch (a long code block) is read whole.
        span = cut === 0 ? span * 2 : this.span;
      }
    } catch {
      return this.wholeRender();
    }
  }

  private wholeRender(): MarkdownPatch {
    this.whole = true;
    return { keep: false, settled: '', open: renderMarkdown(this.text) };
  }
}

// The text each view's element shows now, so the rendered answer can be read
// from the page instead of being rendered a second time.
const shownTexts = new WeakMap<HTMLElement, string>();

/** The text whose rendering `node` holds now, if a view renders into it. */
export function shownMarkdown(node: HTMLElement): string | undefined {
  return shownTexts.get(node);
}

/** Applies patches to one element: settled nodes stay, the open end is replaced. */
export class MarkdownView {
  private readonly stream = new MarkdownStream();
  private settledNodes = 0;

  constructor(private readonly node: HTMLElement) {}

  show(text: string): void {
    // Saved entries come from storage a user may have edited.
    const patch = this.stream.update(typeof text === 'string' ? text : '');
    const node = this.node;
    if (!patch.keep) {
      node.replaceChildren();
      this.settledNodes = 0;
    } else {
      while (node.childNodes.length > this.settledNodes) node.lastChild!.remove();
    }
    if (patch.settled) {
      node.insertAdjacentHTML('beforeend', patch.settled);
      this.settledNodes = node.childNodes.length;
    }
    if (patch.open) node.insertAdjacentHTML('beforeend', patch.open);
    shownTexts.set(node, typeof text === 'string' ? text : '');
  }
}

/**
 * A Svelte action that shows markdown in its element: `use:liveMarkdown={text}`.
 * The element's content belongs to the action. A text that changes many times a
 * frame is rendered at most once per animation frame, with the latest text.
 */
export function liveMarkdown(node: HTMLElement, text: string) {
  const view = new MarkdownView(node);
  let latest = text;
  const frames = throttleToFrames(() => view.show(latest));
  frames.request();
  return {
    update(next: string) {
      latest = next;
      frames.request();
    },
    destroy() {
      frames.cancel();
    },
  };
}
