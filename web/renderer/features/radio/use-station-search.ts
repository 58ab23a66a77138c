// The results of the search panel and of a category panel. International results come page by
// page from the directory's search; domestic ones filter the stations already loaded, 40 at a time.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  filterDomesticStations,
  loadInternationalDirectory,
  type RadioMode,
  type RadioMusicItem,
} from '@web/radio';
import {
  DOMESTIC_PAGE,
  SEARCH_DELAY_MS,
  mergePages,
  trimQuery,
  type InternationalFilters,
  type SearchPage,
} from './explorer-model';
import type { LoadStatus } from './use-radio-directory';

export type PanelKind = 'search' | 'category';

export interface StationSearch {
  results: RadioMusicItem[];
  status: LoadStatus;
  /** Earlier results stay on screen while the first page of the same search loads or fails. */
  cachedAt: number | null;
  hasMore: boolean;
  loadingMore: boolean;
  loadMore(): void;
  retry(): void;
}

export interface SearchInputs {
  panel: PanelKind | null;
  text: string;
  mode: RadioMode;
  base: InternationalFilters;
  directory: InternationalFilters;
  domesticStations: readonly RadioMusicItem[];
  scopeKey: string;
}

interface StoredPage extends SearchPage {
  nextOffset: number | null;
  cachedAt: number | null;
}

interface SearchState {
  key: string;
  pages: StoredPage[];
  status: LoadStatus;
  /** The offset being fetched, or that failed last; null once every asked page arrived. */
  offset: number | null;
}

const NO_PAGES: StoredPage[] = [];
const NONE: SearchState = { key: '', pages: [], status: 'idle', offset: null };

function withPage(pages: StoredPage[], page: StoredPage): StoredPage[] {
  return [...pages.filter((p) => p.offset !== page.offset), page].sort((a, b) => a.offset - b.offset);
}

function useInternationalSearch(inputs: SearchInputs, enabled: boolean): StationSearch {
  const query = trimQuery(inputs.text);
  const active = enabled && inputs.panel !== null && (inputs.panel === 'category' || query !== '');
  const filters = inputs.panel === 'category' ? inputs.directory : inputs.base;
  const key = active ? JSON.stringify({ ...filters, query }) : '';
  const [state, setState] = useState<SearchState>(NONE);
  const latest = useRef(key);
  useEffect(() => {
    latest.current = key;
  }, [key]);

  const fetchPage = useCallback((forKey: string, offset: number, force: boolean) => {
    const request = JSON.parse(forKey) as InternationalFilters & { query: string };
    const current = () => latest.current === forKey;
    const store = (page: StoredPage, status: LoadStatus, done: boolean) =>
      current() &&
      setState((last) => ({
        key: forKey,
        pages: withPage(last.key === forKey ? last.pages : [], page),
        status,
        offset: done ? null : offset,
      }));
    setState((last) =>
      last.key === forKey
        ? { ...last, status: 'pending', offset }
        : { key: forKey, pages: [], status: 'pending', offset },
    );
    loadInternationalDirectory()
      .then((directory) =>
        directory.searchStations({ ...request, query: request.query || undefined }, offset, {
          force,
          onCached: (page) =>
            store(
              { offset, data: page.data, nextOffset: page.nextOffset, cachedAt: page.cachedAt ?? null },
              'pending',
              false,
            ),
        }),
      )
      .then(
        (page) =>
          store(
            { offset, data: page.data, nextOffset: page.nextOffset, cachedAt: page.cachedAt ?? null },
            page.refreshFailed ? 'error' : 'done',
            !page.refreshFailed,
          ),
        (error: unknown) => {
          console.warn('[radio] search failed:', error);
          if (current())
            setState((last) =>
              last.key === forKey
                ? { ...last, status: 'error', offset }
                : { key: forKey, pages: [], status: 'error', offset },
            );
        },
      );
  }, []);

  useEffect(() => {
    if (key === '') return;
    const timer = setTimeout(() => fetchPage(key, 0, false), query === '' ? 0 : SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [key, query, fetchPage]);

  const own = state.key === key && key !== '';
  const pages = useMemo(() => (own ? state.pages : NO_PAGES), [own, state.pages]);
  const results = useMemo(() => mergePages(pages), [pages]);
  const last = pages.at(-1);
  const status: LoadStatus = key === '' ? 'idle' : own ? state.status : 'pending';
  const loadingMore = own && status === 'pending' && state.offset !== null && state.offset > 0;
  return {
    results,
    status,
    cachedAt: pages.find((p) => p.offset === 0)?.cachedAt ?? null,
    hasMore: last?.nextOffset != null,
    loadingMore,
    loadMore: () => {
      if (own && last?.nextOffset != null && status !== 'pending') fetchPage(key, last.nextOffset, false);
    },
    retry: () => {
      if (key !== '') fetchPage(key, own ? (state.offset ?? last?.offset ?? 0) : 0, true);
    },
  };
}

function useDomesticSearch(inputs: SearchInputs, enabled: boolean): StationSearch {
  const resetKey = `${inputs.text}\u0000${inputs.scopeKey}`;
  const [shown, setShown] = useState({ resetKey, count: DOMESTIC_PAGE });
  const count = shown.resetKey === resetKey ? shown.count : DOMESTIC_PAGE;
  const matches = useMemo(
    () => (enabled ? filterDomesticStations(inputs.domesticStations, '', inputs.text) : []),
    [enabled, inputs.domesticStations, inputs.text],
  );
  const results = useMemo(() => matches.slice(0, count), [matches, count]);
  return {
    results,
    status: enabled && inputs.panel !== null ? 'done' : 'idle',
    cachedAt: null,
    hasMore: matches.length > count,
    loadingMore: false,
    loadMore: () => setShown({ resetKey, count: count + DOMESTIC_PAGE }),
    retry: () => {},
  };
}

export function useStationSearch(inputs: SearchInputs): StationSearch {
  const international = useInternationalSearch(inputs, inputs.mode === 'international');
  const domestic = useDomesticSearch(inputs, inputs.mode === 'domestic');
  return inputs.mode === 'international' ? international : domestic;
}
