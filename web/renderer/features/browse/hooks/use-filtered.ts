import { useDeferredValue, useMemo } from 'react';
import type { MusicItem } from '@infra/music-sheet';

function fieldText(value: unknown): string {
  return typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value);
}

export function matchesFilter(item: MusicItem, text: string, caseSensitive: boolean): boolean {
  const needle = caseSensitive ? text : text.toLowerCase();
  return [item.title, item.artist, item.album].some((value) => {
    const hay = fieldText(value);
    return (caseSensitive ? hay : hay.toLowerCase()).includes(needle);
  });
}

// Filters on a deferred copy of the typed text so that typing stays smooth on long lists.
export function useFiltered<T extends MusicItem>(items: readonly T[], text: string, caseSensitive = false) {
  const deferred = useDeferredValue(text);
  const trimmed = deferred.trim();
  const list = useMemo(
    () => (trimmed === '' ? items : items.filter((item) => matchesFilter(item, trimmed, caseSensitive))),
    [items, trimmed, caseSensitive],
  );
  return { list, active: trimmed !== '' };
}
