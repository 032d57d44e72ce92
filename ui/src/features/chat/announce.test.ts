// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../app/chat';
import { renderMarkdown } from '../../lib/markdown';
import { answering, finishedAnswer, spokenText } from './announce';

const msg = (id: string, role: ChatMessage['role'], content: string): ChatMessage => ({ id, role, content, timestamp: 0 });

describe('the finished answer a screen reader hears', () => {
  const question = msg('q', 'user', 'How do I start?');
  const opened = msg('a', 'assistant', '');

  it.each([
    ['the answer that streamed in', [question, opened], [question, { ...opened, content: 'Start with the result.' }], 'a'],
    ['a failure that replaced it', [question, opened], [question, { ...opened, content: 'Error: Overloaded' }], 'a'],
    [
      'nothing when another view streamed and the last answer stayed',
      [question, msg('a', 'assistant', 'Old')],
      [question, msg('a', 'assistant', 'Old')],
      null,
    ],
    ['nothing when the chat was cleared meanwhile', [question, opened], [], null],
    ['nothing when the answer stayed empty', [question, opened], [question, opened], null],
    ['nothing for a chat without answers', [question], [question, msg('b', 'assistant', 'Late')], null],
  ])('%s', (_, atStart, atEnd, expected) => {
    expect(finishedAnswer(answering(atStart), atEnd)?.id ?? null).toBe(expected);
  });
});

it('reads rendered markdown as lines of text, without markup', () => {
  const html = renderMarkdown('## Overall\nA strong fit.\n\n- Python\n- **Kafka**\n\n`code`');
  expect(spokenText(html)).toBe('Overall\nA strong fit.\nPython\nKafka\ncode');
  // Read from the element on screen, which stays as it was.
  const shown = document.createElement('div');
  shown.innerHTML = html;
  expect(spokenText(shown)).toBe('Overall\nA strong fit.\nPython\nKafka\ncode');
  expect(shown.innerHTML).toBe(html);
});
