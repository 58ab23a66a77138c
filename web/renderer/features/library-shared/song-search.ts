import { useDeferredValue, useMemo } from 'react';

interface Searchable {
  title?: unknown;
  artist?: unknown;
  album?: unknown;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value);
}

/** Whether the title, artist or album holds the search text (case ignored unless asked). */
export function matchesSongSearch(item: Searchable, search: string, caseSensitive = false): boolean {
  const needle = caseSensitive ? search : search.toLowerCase();
  return [item.title, item.artist, item.album].some((value) =>
    (caseSensitive ? text(value) : text(value).toLowerCase()).includes(needle),
  );
}

// Filters on a deferred copy of the typed text, so typing stays smooth on a long list.
export function useSongSearch<T extends Searchable>(
  items: readonly T[],
  search: string,
  caseSensitive = false,
) {
  const deferred = useDeferredValue(search).trim();
  const list = useMemo(
    () =>
      deferred === '' ? [...items] : items.filter((item) => matchesSongSearch(item, deferred, caseSensitive)),
    [items, deferred, caseSensitive],
  );
  return { list, searching: deferred !== '' };
}
