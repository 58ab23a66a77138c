import { useEffect, useState } from 'react';

/**
 * The list to draw: every entry already drawn, and at most `perFrame` entries not drawn yet, the
 * rest following frame by frame. Drawing a thousand sheets' entries at once (after a restore) held
 * the window for a third of a second; a change to a list already drawn is drawn at once.
 */
export function useGradualList<T>(list: readonly T[], keyOf: (entry: T) => string, perFrame: number): T[] {
  const [drawn, setDrawn] = useState<ReadonlySet<string>>(() => new Set());
  const shown: T[] = [];
  let fresh = 0;
  for (const entry of list) {
    if (drawn.has(keyOf(entry))) shown.push(entry);
    else if (fresh < perFrame) {
      shown.push(entry);
      fresh += 1;
    }
  }
  useEffect(() => {
    const keys = shown.map(keyOf);
    if (keys.length === drawn.size && keys.every((key) => drawn.has(key))) return;
    const frame = requestAnimationFrame(() => setDrawn(new Set(keys)));
    return () => cancelAnimationFrame(frame);
  });
  return shown;
}
