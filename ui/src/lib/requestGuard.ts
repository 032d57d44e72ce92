// Each generation a view starts gets its own ticket; starting another, or
// dropping the current one ("New", opening a saved entry), makes every earlier
// ticket stale, so late fragments and results never land in what the user has
// since opened.

export interface RequestGuard {
  /** Starts a new generation; the returned check stays true until it is superseded. */
  next(): () => boolean;
  /** Supersedes whatever runs now without starting anything. */
  drop(): void;
}

export function createRequestGuard(): RequestGuard {
  let generation = 0;
  return {
    next() {
      const mine = ++generation;
      return () => generation === mine;
    },
    drop() {
      generation++;
    },
  };
}
