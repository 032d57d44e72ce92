// One colour scale for every 0..100 score the tools show: good from 80, fair
// from 50, poor below.

export type ScoreTone = 'good' | 'fair' | 'poor';

export function scoreTone(score: number): ScoreTone {
  if (score >= 80) return 'good';
  if (score >= 50) return 'fair';
  return 'poor';
}

const TONE_COLOUR: Record<ScoreTone, string> = {
  good: 'var(--success)',
  fair: 'var(--warning)',
  poor: 'var(--error)',
};

/** The theme colour of a score, for a `style:color` or a bar's background. */
export function scoreColor(score: number): string {
  return TONE_COLOUR[scoreTone(score)];
}

/** Rounds to the nearest integer, halves upward (77.5 → 78). */
export function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}
