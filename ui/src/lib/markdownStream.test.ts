// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderMarkdown } from './markdown';
import { MarkdownStream, MarkdownView, liveMarkdown, shownMarkdown } from './markdownStream';

const CODING_ANSWER = `## Two Sum

Use a **hash map**: one pass, \`O(n)\` time.

1. Walk the array once.
2. For each value, look up \`target - value\`.

   A nested paragraph in the item.
3. Return both indices.

\`\`\`python
def two_sum(nums, target):
    seen = {}
    for i, n in enumerate(nums):
        if target - n in seen:
            return [seen[target - n], i]
        seen[n] = i
\`\`\`

| Approach | Time | Space |
|---|:---:|---:|
| Brute force | O(n²) | O(1) |
| Hash map | O(n) | O(n) |

> Interviewers like hearing the trade-off
aloud, as a lazy continuation.

- [x] tested
- [ ] edge cases
* another bullet kind

\`\`\`\`js
const fence = "\`\`\`";
\`\`\`\`

Final line with a [link](https://example.com) and a hard
break.`;

// Shapes whose meaning is decided only by what comes after them.
const TRICKY: [string, string][] = [
  ['a paragraph that becomes a setext heading', 'Title line\nsecond line\n===\n\nAfter.'],
  ['a dash line under a paragraph, then a rule', 'Para\n---\n\n---\n\nEnd'],
  ['a loose ordered list split by blank lines', '1. one\n\n2. two\n\n10. ten\n\nafter'],
  ['a paragraph interrupted by a table', 'Intro text\n| a | b |\n|---|---|\n| 1 | 2 |\nmore row\n\ndone'],
  ['a header row whose delimiter never comes', 'Intro\n| a |\n|--x\nstill text'],
  ['a hash that is not a heading', 'Para\n#hashtag and more\n# Real heading\ntext'],
  ['an unclosed fence', 'Before\n\n```ts\nlet a = 1;\n\nlet b = 2;'],
  ['a fence closed by a longer one', '```\ncode\n````\n\nafter ``` inline'],
  ['indented code after a blank line', 'Para\n\n    indented\n\n    more\n\nback'],
  ['lists nested and interrupted', '- a\n  - b\n    - c\n- d\n\n  continued d\n\ntext\n- new list'],
  ['carriage returns', 'Line one\r\nline two\r\n\r\n- item\r\n- item two\r\n'],
  ['emphasis across fragments', 'This is **very *nested* emphasis** and ~~gone~~ text.\n\nOk'],
  ['a reference link defined later', 'See [the docs][d] first.\n\nMore text.\n\n[d]: https://example.com/docs'],
  ['raw HTML that opens an element', 'Intro\n\n<div>\n\ninside?\n\n</div>\n\n<b>bold start\n\nnext'],
  ['a sanitised script and handler', 'Hi <script>alert(1)</script>\n\n<img src=x onerror=alert(1)>\n\nok'],
  ['a blockquote with a list and code', '> quote\n> - item\n>\n> ```\n> code\n> ```\nlazy\n\nout'],
];

const ANSWERS: [string, string][] = [['a coding answer', CODING_ANSWER], ...TRICKY];

function piecesOf(text: string, size: number): string[] {
  const out: string[] = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out;
}

describe('MarkdownStream', () => {
  // Fragments of one character reach every boundary; the long answer also
  // takes the sizes providers send.
  const sizes = (answer: string) => (answer.length > 200 ? [4, 17, 61] : [1, 5, answer.length]);

  it.each(ANSWERS)('shows %s as a whole render would, after every fragment', { timeout: 120_000 }, (_label, answer) => {
    for (const size of sizes(answer)) {
      const node = document.createElement('div');
      const view = new MarkdownView(node);
      let text = '';
      for (const piece of piecesOf(answer, size)) {
        text += piece;
        view.show(text);
        expect(node.innerHTML, `fragments of ${size}, after ${JSON.stringify(text)}`).toBe(renderMarkdown(text));
      }
    }
  });

  // Long text is read a stretch at a time; tiny stretches put a stretch's end
  // inside every kind of block.
  it.each(ANSWERS)('reads %s a stretch at a time as a whole render would', { timeout: 60_000 }, (_label, answer) => {
    for (const span of [3, 16, 64]) {
      const whole = new MarkdownStream(span).update(answer);
      expect(whole.settled + whole.open, `stretch ${span}, the answer at once`).toBe(renderMarkdown(answer));
      const stream = new MarkdownStream(span);
      let settled = '';
      let text = '';
      for (const piece of piecesOf(answer, 23)) {
        const patch = stream.update((text += piece));
        settled = (patch.keep ? settled : '') + patch.settled;
        expect(settled + patch.open, `stretch ${span}, after ${JSON.stringify(text)}`).toBe(renderMarkdown(text));
      }
    }
  });

  it('renders each settled block once and only the open end again', { timeout: 60_000 }, () => {
    const stream = new MarkdownStream();
    const blocks = Array.from({ length: 30 }, (_, i) => `Paragraph ${i} of a long answer.\n\n`).join('');
    let text = '';
    let settled = '';
    let open = '';
    let widestOpen = 0;
    for (const piece of piecesOf(blocks, 9)) {
      text += piece;
      const patch = stream.update(text);
      expect(patch.keep).toBe(true);
      settled += patch.settled;
      open = patch.open;
      widestOpen = Math.max(widestOpen, open.length);
    }
    expect(settled + open).toBe(renderMarkdown(blocks));
    // However long the answer grows, only its last blocks are rendered again.
    expect(widestOpen).toBeLessThan(3 * renderMarkdown('Paragraph 29 of a long answer.').length);
  });

  it('starts over when the text is replaced rather than extended', () => {
    const node = document.createElement('div');
    const view = new MarkdownView(node);
    view.show('# Partial answer\n\nwith text\n\nand more');
    view.show('Error: Request failed: HTTP 500');
    expect(node.innerHTML).toBe(renderMarkdown('Error: Request failed: HTTP 500'));
    expect(shownMarkdown(node)).toBe('Error: Request failed: HTTP 500');
    view.show('');
    expect(node.innerHTML).toBe('');
  });

  it('keeps the nodes of settled blocks, so what is attached to them survives', () => {
    const node = document.createElement('div');
    const view = new MarkdownView(node);
    view.show('```js\nlet a;\n```\n\nText after\nand a second line\n');
    const pre = node.querySelector('pre');
    expect(pre).not.toBeNull();
    view.show('```js\nlet a;\n```\n\nText after\nand a second line\nand a third');
    expect(node.querySelector('pre')).toBe(pre);
  });
});

describe('liveMarkdown', () => {
  afterEach(() => vi.useRealTimers());

  it('renders at most once per animation frame under a burst, then the latest text', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout', 'performance'] });
    const show = vi.spyOn(MarkdownView.prototype, 'show');
    const node = document.createElement('div');
    const action = liveMarkdown(node, '');
    let text = '';
    for (let frame = 0; frame < 5; frame++) {
      const before = show.mock.calls.length;
      for (let i = 0; i < 300; i++) action.update((text += `w${frame}-${i} `));
      expect(show.mock.calls.length - before).toBeLessThanOrEqual(1);
      vi.advanceTimersToNextFrame();
    }
    vi.advanceTimersToNextFrame();
    expect(show.mock.calls.length).toBeLessThanOrEqual(7);
    expect(node.innerHTML).toBe(renderMarkdown(text));
    action.destroy();
  });
});
