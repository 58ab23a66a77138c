// The stations behind the scene: the international directory's explore list for the filters, or
// the domestic catalogue of a category with the outside service's channels when the region asks
// for them. A failed refresh keeps what was shown.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  catalogueStations,
  filterDomesticStations,
  loadDomesticChunk,
  loadInternationalDirectory,
  regionQueriesService,
  type RadioMode,
  type RadioMusicItem,
} from '@web/radio';
import type { InternationalFilters } from './explorer-model';

export type LoadStatus = 'idle' | 'pending' | 'done' | 'error';

export interface RadioDirectory {
  stations: RadioMusicItem[];
  status: LoadStatus;
  cachedAt: number | null;
  retry(): void;
}

interface Loaded {
  /** The inputs the stations belong to; they stay on screen while the same inputs reload. */
  key: string;
  /** The load that last reported; any other load of the key is still running. */
  request: string;
  stations: RadioMusicItem[];
  status: LoadStatus;
  cachedAt: number | null;
}

const EMPTY: RadioMusicItem[] = [];
const NOTHING: Loaded = { key: '', request: '', stations: EMPTY, status: 'idle', cachedAt: null };

function failed(last: Loaded, key: string, request: string): Loaded {
  return {
    key,
    request,
    stations: last.key === key ? last.stations : EMPTY,
    status: 'error',
    cachedAt: last.key === key ? last.cachedAt : null,
  };
}

function shown(loaded: Loaded, key: string, request: string) {
  const own = loaded.key === key;
  return {
    stations: own ? loaded.stations : EMPTY,
    status: (own && loaded.request === request ? loaded.status : 'pending') as LoadStatus,
    cachedAt: own ? loaded.cachedAt : null,
  };
}

function useInternational(enabled: boolean, filters: InternationalFilters) {
  const key = JSON.stringify(filters);
  const [loaded, setLoaded] = useState<Loaded>(NOTHING);
  const [attempt, setAttempt] = useState(0);
  const request = `${key}#${attempt}`;
  const generation = useRef(0);

  useEffect(() => {
    if (!enabled) return;
    const run = ++generation.current;
    const current = () => run === generation.current;
    const query = JSON.parse(key) as InternationalFilters;
    const report = (stations: RadioMusicItem[], status: LoadStatus, cachedAt?: number) =>
      current() && setLoaded({ key, request, stations, status, cachedAt: cachedAt ?? null });
    loadInternationalDirectory()
      .then((directory) =>
        directory.getExploreStations(query, {
          force: attempt > 0,
          onCached: (page) => report(page.data, 'pending', page.cachedAt),
        }),
      )
      .then(
        (page) => report(page.data, page.refreshFailed ? 'error' : 'done', page.cachedAt),
        (error: unknown) => {
          console.warn('[radio] directory failed:', error);
          if (current()) setLoaded((last) => failed(last, key, request));
        },
      );
    return () => {
      generation.current += 1;
    };
  }, [enabled, key, request, attempt]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  return { ...shown(loaded, key, request), retry };
}

function useDomestic(enabled: boolean, region: string, category: string) {
  const remote = enabled && regionQueriesService(region, category);
  const [loaded, setLoaded] = useState<Loaded>(NOTHING);
  const [attempt, setAttempt] = useState(0);
  const request = `${category}#${attempt}`;

  useEffect(() => {
    if (!remote) return;
    const controller = new AbortController();
    loadDomesticChunk()
      .then((domestic) => domestic.loadDomesticDirectory(category, controller.signal))
      .then(
        (stations) =>
          !controller.signal.aborted &&
          setLoaded({ key: category, request, stations, status: 'done', cachedAt: null }),
        (error: unknown) => {
          if (controller.signal.aborted) return;
          console.warn('[radio] domestic directory failed:', error);
          setLoaded((last) => failed(last, category, request));
        },
      );
    return () => controller.abort();
  }, [remote, category, request]);

  const view = shown(loaded, category, request);
  const stations = useMemo(() => {
    const list = view.stations.length > 0 ? view.stations : catalogueStations(category);
    return category === 'network' ? list : filterDomesticStations(list, region, '');
  }, [view.stations, category, region]);
  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  return { stations, status: remote ? view.status : ('done' as LoadStatus), retry };
}

export function useRadioDirectory(
  mode: RadioMode,
  filters: InternationalFilters,
  region: string,
  category: string,
): RadioDirectory {
  const international = useInternational(mode === 'international', filters);
  const domestic = useDomestic(mode === 'domestic', region, category);
  return mode === 'domestic' ? { ...domestic, cachedAt: null } : international;
}
