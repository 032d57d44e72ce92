// How confidently someone speaks, from the text recognised so far: filler words,
// speaking rate, word count and a score out of 100. Shared by dictation and the
// mock interview.

export interface SpeechMetrics {
  score: number;
  fillers: number;
  wordsPerMinute: number;
  words: number;
}

// Tried in this order at each position, so drawn-out "uhhh"/"ummm" count once and
// "okay so" wins before "so" can match on its own.
const FILLERS = [
  'um',
  'uh',
  'uh+h',
  'um+m',
  'like',
  'you know',
  'basically',
  'actually',
  'literally',
  'so',
  'right',
  'I mean',
  'kind of',
  'sort of',
  'well',
  'okay so',
  'I guess',
];

function alternative(filler: string): string {
  if (filler === 'uh+h') return 'uhh+';
  if (filler === 'um+m') return 'umm+';
  return filler.replace(/ /g, '\\s+');
}

// Leftmost, non-overlapping, whole words (letters or digits may not touch either side).
const FILLER_PATTERN = new RegExp(`(?<![\\p{L}\\p{N}_'])(?:${FILLERS.map(alternative).join('|')})(?![\\p{L}\\p{N}_'])`, 'giu');

export function countFillers(text: string): number {
  return text.match(FILLER_PATTERN)?.length ?? 0;
}

export function countWords(text: string): number {
  const trimmed = text.trim();
  return trimmed ? trimmed.split(/\s+/).length : 0;
}

/** Metrics of `text` spoken since `startTime` (ms since the epoch), as of `now`. */
export function computeSpeechMetrics(text: string, startTime: number, now: number = Date.now()): SpeechMetrics {
  if (!text.trim()) return { score: 100, fillers: 0, wordsPerMinute: 0, words: 0 };
  const words = countWords(text);
  const fillers = countFillers(text);
  const minutes = (now - startTime) / 60_000;
  const rate = minutes > 0.05 ? Math.floor(words / minutes + 0.5) : 0;

  let score = 100;
  score -= Math.min(40, Math.round((fillers / words) * 200));
  if (rate > 180) score -= Math.min(15, Math.round((rate - 180) / 5));
  if (rate > 0 && rate < 80) score -= Math.min(15, Math.round((80 - rate) / 5));
  if (minutes > 0.5 && words < 20) score -= 10;
  score = Math.max(0, Math.min(100, score));
  return { score, fillers, wordsPerMinute: rate, words };
}

/** The theme colour class of a score: good from 80, fair from 50, else poor. */
export function scoreTone(score: number): 'good' | 'fair' | 'poor' {
  if (score >= 80) return 'good';
  if (score >= 50) return 'fair';
  return 'poor';
}
