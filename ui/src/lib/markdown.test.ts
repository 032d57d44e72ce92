// @vitest-environment jsdom
import DOMPurify from 'dompurify';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderMarkdown } from './markdown';

afterEach(() => {
  vi.restoreAllMocks();
});

describe('renderMarkdown', () => {
  it.each([
    ['a script element', 'Hi <script>alert(1)</script> there', /<script/i],
    ['an event-handler attribute', '<img src="x.png" onerror="alert(1)">', /onerror/i],
    ['a javascript: link', '[click](javascript:alert(1))', /javascript:/i],
    ['an iframe', '<iframe src="https://example.com"></iframe>', /<iframe/i],
    ['a style element', '<style>body{display:none}</style>ok', /<style/i],
  ])('removes %s', (_label, input, forbidden) => {
    expect(renderMarkdown(input)).not.toMatch(forbidden);
  });

  it('keeps the harmless part of a sanitised answer', () => {
    const html = renderMarkdown('**Answer:** <img src="x.png" onerror="alert(1)"> done');
    expect(html).toContain('<strong>Answer:</strong>');
    expect(html).toContain('<img src="x.png">');
    expect(html).toContain('done');
  });

  it('renders GitHub-flavoured markdown with single line breaks kept', () => {
    const html = renderMarkdown(
      'line one\nline two\n\n| Skill | Years |\n|---|---|\n| Go | 4 |\n\n- [x] done\n\n~~old~~\n\n```python\nprint("hi")\n```',
    );
    expect(html).toContain('line one<br>line two');
    expect(html).toMatch(/<table>[\s\S]*<th>Skill<\/th>[\s\S]*<td>Go<\/td>/);
    expect(html).toMatch(/<input[^>]*checked[^>]*type="checkbox"|<input[^>]*type="checkbox"[^>]*checked/);
    expect(html).toContain('<del>old</del>');
    expect(html).toContain('<pre><code class="language-python">print("hi")');
  });

  it('falls back to escaped plain text when rendering fails', () => {
    vi.spyOn(DOMPurify, 'sanitize').mockImplementation(() => {
      throw new Error('sanitiser broke');
    });
    expect(renderMarkdown('<b>x</b> & "y"\nz')).toBe('<p>&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;<br>z</p>');
  });
});
