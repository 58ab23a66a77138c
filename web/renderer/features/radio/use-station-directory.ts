// The stations the radio page lists: the international directory (explore, or a search) or the
// domestic catalogue with the outside service's channels, filtered by the typed text.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  filterDomesticStations,
  loadDomesticChunk,
  loadInternationalDirectory,
  normalizeCountryCode,
  radioBitrateFilter,
  type RadioMode,
  type RadioMusicItem,
} from '@web/radio';

export type DirectoryStatus = 'loading' | 'done' | 'error';

export interface DirectoryFilters {
  countryCode: unknown;
  language: unknown;
  bitrate: unknown;
}

export interface StationDirectory {
  stations: RadioMusicItem[];
  status: DirectoryStatus;
  retry(): void;
}

const SEARCH_DELAY_MS = 260;

async function loadStations(
  mode: RadioMode,
  query: string,
  filters: DirectoryFilters,
): Promise<RadioMusicItem[]> {
  if (mode === 'domestic') {
    const domestic = await loadDomesticChunk();
    return filterDomesticStations(await domestic.loadDomesticDirectory('all'), '', query);
  }
  const directory = await loadInternationalDirectory();
  const bitrate = radioBitrateFilter(filters.bitrate);
  const base = { bitrateMin: bitrate.min, bitrateMax: bitrate.max };
  if (query.trim() !== '') return (await directory.searchStations({ ...base, query }, 0)).data;
  const language = typeof filters.language === 'string' ? filters.language : undefined;
  const countryCode = normalizeCountryCode(filters.countryCode) || undefined;
  return (await directory.getExploreStations({ ...base, countryCode, language })).data;
}

export function useStationDirectory(
  mode: RadioMode,
  query: string,
  filters: DirectoryFilters,
): StationDirectory {
  const [stations, setStations] = useState<RadioMusicItem[]>([]);
  const [status, setStatus] = useState<DirectoryStatus>('loading');
  const [attempt, setAttempt] = useState(0);
  const latest = useRef(0);
  const { countryCode, language, bitrate } = filters;

  useEffect(() => {
    const run = ++latest.current;
    const timer = setTimeout(
      () => {
        setStatus('loading');
        loadStations(mode, query, { countryCode, language, bitrate }).then(
          (found) => {
            if (run !== latest.current) return;
            setStations(found);
            setStatus('done');
          },
          (error: unknown) => {
            if (run !== latest.current) return;
            console.warn('[radio] directory failed:', error);
            setStatus('error');
          },
        );
      },
      query.trim() === '' ? 0 : SEARCH_DELAY_MS,
    );
    return () => clearTimeout(timer);
  }, [mode, query, countryCode, language, bitrate, attempt]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  return { stations, status, retry };
}
