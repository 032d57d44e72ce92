// The live listening settings' rules: the pickers' choices and the pause's range.

import type { AudioSource } from '../../platform/listening';

export const PAUSE_MIN_MS = 300;
export const PAUSE_MAX_MS = 3000;
export const PAUSE_DEFAULT_MS = 700;

/** A typed pause held to its range; anything that is no number is the default. */
export function clampPause(ms: number): number {
  if (!Number.isFinite(ms)) return PAUSE_DEFAULT_MS;
  return Math.min(PAUSE_MAX_MS, Math.max(PAUSE_MIN_MS, Math.round(ms)));
}

/**
 * A picker's choices: the default first (""), then the sources the sound server
 * lists; a saved choice it does not list now stays choosable, marked as missing.
 */
export function pickerOptions(sources: readonly AudioSource[], chosen: string, defaultLabel: string): AudioSource[] {
  const options = [{ name: '', description: defaultLabel }, ...sources];
  if (chosen && !sources.some((s) => s.name === chosen)) options.push({ name: chosen, description: `${chosen} (not available)` });
  return options;
}
