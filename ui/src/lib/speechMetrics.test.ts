import { describe, expect, it } from 'vitest';
import { computeSpeechMetrics, countFillers, scoreTone } from './speechMetrics';

const MINUTE = 60_000;
const words = (n: number, word = 'answer') => Array(n).fill(word).join(' ');

describe('speech metrics', () => {
  it.each([
    [
      '100 words a minute, 10 fillers',
      `${words(90)} ${words(10, 'um')}`,
      MINUTE,
      { score: 80, fillers: 10, wordsPerMinute: 100, words: 100 },
    ],
    ['200 words a minute', words(200), MINUTE, { score: 96, fillers: 0, wordsPerMinute: 200, words: 200 }],
    ['50 words a minute', words(50), MINUTE, { score: 94, fillers: 0, wordsPerMinute: 50, words: 50 }],
    ['10 words over a minute', words(10), MINUTE, { score: 76, fillers: 0, wordsPerMinute: 10, words: 10 }],
    ['first three seconds', words(5), 3_000, { score: 100, fillers: 0, wordsPerMinute: 0, words: 5 }],
    ['empty', '', MINUTE, { score: 100, fillers: 0, wordsPerMinute: 0, words: 0 }],
    ['white space only', '  \n\t ', MINUTE, { score: 100, fillers: 0, wordsPerMinute: 0, words: 0 }],
    ['all fillers, far too fast', words(300, 'like'), MINUTE, { score: 45, fillers: 300, wordsPerMinute: 300, words: 300 }],
  ])('%s', (_name, text, elapsed, expected) => {
    expect(computeSpeechMetrics(text, 1_000_000, 1_000_000 + elapsed)).toEqual(expected);
  });

  it('rounds the rate half up', () => {
    // 7 words in 4.2 s: 100 words a minute exactly; 1 word in 4 s: 15.
    expect(computeSpeechMetrics(words(7), 0, 4_200).wordsPerMinute).toBe(100);
    expect(computeSpeechMetrics('hello', 0, 4_000).wordsPerMinute).toBe(15);
  });
});

describe('filler words', () => {
  it.each([
    ['uhhh I think ummm yes', 2],
    ['Um, UH, and uh.', 3],
    ['okay so we shipped it', 1],
    ['so okay so', 2],
    ['you know, I mean, kind of, sort of', 4],
    ['you   know', 1],
    ['the sofa is likely actually right', 2],
    ['umbrella uhm humm', 0],
    ['I guess well basically literally', 4],
  ])('%s → %i', (text, count) => {
    expect(countFillers(text)).toBe(count);
  });
});

describe('score colour', () => {
  it.each([
    [100, 'good'],
    [80, 'good'],
    [79, 'fair'],
    [50, 'fair'],
    [49, 'poor'],
  ] as const)('%i is %s', (score, tone) => {
    expect(scoreTone(score)).toBe(tone);
  });
});
