import { musicItemKey } from '@infra/music-sheet';

/** Where a dragged row lands: its index and the index of the row it was dropped on, or null. */
export function dropMove(
  keys: readonly string[],
  activeKey: string,
  overKey: string | null | undefined,
): { from: number; to: number } | null {
  if (!overKey || overKey === activeKey) return null;
  const from = keys.indexOf(activeKey);
  const to = keys.indexOf(overKey);
  return from < 0 || to < 0 ? null : { from, to };
}

export const rowKey = (item: { platform: string; id: string | number }) => musicItemKey(item);
