// The international directory client, loaded the first time the international directory is
// needed. Its memory (caches, server list, memo) lives as long as the page.
import { localJsonStore } from '@infra/storage';
import { DirectoryCache, type DirectoryFetchOptions, type DirectoryPage } from './directory-cache';
import { stationFromEntry, isStationUuid, validateStationList } from './directory-station';
import { DIRECTORY_DOMAIN, DIRECTORY_MIRRORS, DIRECTORY_ROUND_ROBIN } from './hosts';
import { normalizeCountryCode } from './radio-config';
import { requestRadioJson } from './request';
import { raceDirectoryServers } from './server-race';
import { StreamCache } from './stream-cache';
import type { RadioMusicItem, StreamLine } from './station-record';

export interface RadioSearchFilters {
  query?: string;
  countryCode?: string;
  language?: string;
  tag?: string;
  bitrateMin?: number;
  bitrateMax?: number;
}

export interface RadioFacet {
  value: string;
  label: string;
  count: number;
}

export interface RadioFacets {
  countries: RadioFacet[];
  languages: RadioFacet[];
  partial: boolean;
}

const MEMO_KEY = 'radioBrowser.lastServer';
const MEMO_MS = 24 * 60 * 60 * 1000;
const EXPLORE_LIMIT = 100;
const SEARCH_LIMIT = 40;
const MAX_OFFSET = 8000;
const SERVER_LIST_OK_MS = 60 * 60 * 1000;
const SERVER_LIST_FAILED_MS = 2 * 60 * 1000;
const SERVER_LIST_TIMEOUT_MS = 4000;
const MAX_SERVERS = 8;
const MAX_BASES = 4;

/** The origin of a directory server, or null when the text is not one. */
export function directoryBase(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  let text = value.trim();
  if (text === '') return null;
  if (!/^[a-z][a-z0-9+.-]*:/i.test(text)) text = `https://${text}`;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  const host = new RegExp(`^[a-z0-9-]+\\.api\\.${DIRECTORY_DOMAIN.replace(/\./g, '\\.')}$`);
  const clean =
    url.protocol === 'https:' &&
    host.test(url.hostname) &&
    url.port === '' &&
    url.username === '' &&
    url.password === '' &&
    url.search === '' &&
    url.hash === '' &&
    url.pathname === '/';
  return clean ? url.origin : null;
}

interface Memo {
  baseUrl: string;
  expiresAt: number;
}

let memo: Memo | null = null;
let servers: string[] = [];
let nextRefreshAt = 0;
let refreshing = false;
let facets: Promise<RadioFacets> | null = null;
const directoryCache = new DirectoryCache();
const streamCache = new StreamCache();

function validMemo(value: unknown): Memo | null {
  if (typeof value !== 'object' || value === null) return null;
  const { baseUrl, expiresAt } = value as Record<string, unknown>;
  if (directoryBase(baseUrl) !== baseUrl || typeof expiresAt !== 'number' || expiresAt <= Date.now())
    return null;
  return { baseUrl: baseUrl as string, expiresAt };
}

function memorisedServer(): string | null {
  if (memo && memo.expiresAt > Date.now()) return memo.baseUrl;
  try {
    const stored = localJsonStore.get<unknown>(MEMO_KEY);
    memo = validMemo(stored);
    if (!memo && stored !== null) localJsonStore.remove(MEMO_KEY);
  } catch {
    memo = null;
  }
  return memo?.baseUrl ?? null;
}

function remember(base: string): void {
  if (memo && memo.baseUrl === base && memo.expiresAt > Date.now()) return;
  memo = { baseUrl: base, expiresAt: Date.now() + MEMO_MS };
  try {
    localJsonStore.set(MEMO_KEY, memo);
  } catch {
    // The memo only saves a slow first request.
  }
}

function candidateBases(): string[] {
  const all = [
    memorisedServer() ?? DIRECTORY_MIRRORS[0],
    ...servers,
    DIRECTORY_MIRRORS[0],
    DIRECTORY_MIRRORS[1],
  ];
  return [...new Set(all)].slice(0, MAX_BASES);
}

function refreshServerList(): void {
  if (refreshing || Date.now() < nextRefreshAt) return;
  refreshing = true;
  raceDirectoryServers(
    [...DIRECTORY_MIRRORS, DIRECTORY_ROUND_ROBIN],
    async (base, timeoutMs, signal) => {
      const { data } = await requestRadioJson(`${base}/json/servers`, { timeoutMs, signal, browser: true });
      const names = Array.isArray(data)
        ? data.map((entry) => directoryBase((entry as { name?: unknown })?.name))
        : [];
      const list = [...new Set(names.filter((name): name is string => name !== null))].slice(0, MAX_SERVERS);
      if (list.length === 0) throw new Error('电台目录节点响应无效');
      return list;
    },
    { timeoutMs: SERVER_LIST_TIMEOUT_MS },
  )
    .then(
      (list) => {
        servers = list;
        nextRefreshAt = Date.now() + SERVER_LIST_OK_MS;
      },
      () => {
        nextRefreshAt = Date.now() + SERVER_LIST_FAILED_MS;
      },
    )
    .finally(() => {
      refreshing = false;
    });
}

async function directoryRequest<T>(
  path: string,
  validate: (data: unknown) => T,
  signal?: AbortSignal,
): Promise<{ data: T; canCache: boolean }> {
  const bases = candidateBases();
  refreshServerList();
  return raceDirectoryServers(
    bases,
    async (base, timeoutMs, attemptSignal) => {
      const answer = await requestRadioJson(base + path, { timeoutMs, signal: attemptSignal, browser: true });
      const data = validate(answer.data);
      remember(base);
      return { data, canCache: answer.canCache };
    },
    { signal },
  );
}

function stationsOf(entries: unknown[], limit: number, canCache: boolean): RadioMusicItem[] {
  const seen = new Set<string>();
  const stations: RadioMusicItem[] = [];
  for (const value of entries.slice(0, limit)) {
    const built = stationFromEntry(value);
    if (!built || seen.has(built.station.id)) continue;
    seen.add(built.station.id);
    stations.push(built.station);
    if (canCache) streamCache.set(built.station.id, built.lines);
  }
  return stations;
}

export function searchAddress(filters: RadioSearchFilters, own: Array<[string, string | number]>): string {
  const query = new URLSearchParams();
  const add = (name: string, value: string | number | undefined) => {
    if (value === undefined || value === '') return;
    query.append(name, String(value));
  };
  add('hidebroken', 'true');
  add('name', filters.query?.trim().slice(0, 120));
  add('countrycode', normalizeCountryCode(filters.countryCode));
  add('language', filters.language?.trim().toLowerCase());
  add('tag', filters.tag?.trim().toLowerCase());
  add('bitrateMin', filters.bitrateMin);
  add('bitrateMax', filters.bitrateMax);
  for (const [name, value] of own) add(name, value);
  return `/json/stations/search?${query.toString()}`;
}

export function getExploreStations(
  filters: RadioSearchFilters,
  options: DirectoryFetchOptions = {},
): Promise<DirectoryPage> {
  const path = searchAddress(filters, [
    ['order', 'clickcount'],
    ['reverse', 'true'],
    ['limit', EXPLORE_LIMIT],
  ]);
  return directoryCache.fetch(
    { key: `global:${path}`, limit: EXPLORE_LIMIT, nextOffset: null },
    async () => {
      const { data, canCache } = await directoryRequest(path, validateStationList);
      return { page: { data: stationsOf(data, EXPLORE_LIMIT, canCache), nextOffset: null }, canCache };
    },
    options,
  );
}

export function searchStations(
  filters: RadioSearchFilters,
  offset: number,
  options: DirectoryFetchOptions = {},
): Promise<DirectoryPage> {
  if (!Number.isSafeInteger(offset) || offset < 0 || offset > MAX_OFFSET)
    return Promise.reject(new Error('Invalid station offset'));
  const path = searchAddress(filters, [
    ['order', 'clickcount'],
    ['reverse', 'true'],
    ['offset', offset],
    ['limit', SEARCH_LIMIT],
  ]);
  const next = offset + SEARCH_LIMIT <= MAX_OFFSET ? offset + SEARCH_LIMIT : null;
  return directoryCache.fetch(
    { key: `global:${path}`, limit: SEARCH_LIMIT, nextOffset: next },
    async () => {
      const { data, canCache } = await directoryRequest(path, validateStationList);
      const nextOffset = data.length >= SEARCH_LIMIT ? next : null;
      return { page: { data: stationsOf(data, SEARCH_LIMIT, canCache), nextOffset }, canCache };
    },
    options,
  );
}

export async function resolveRadioStreams(id: string, signal?: AbortSignal): Promise<StreamLine[]> {
  if (!isStationUuid(id)) throw new Error('Invalid station ID');
  const key = id.toLowerCase();
  const cached = streamCache.get(key);
  if (cached) return cached;
  const { data, canCache } = await directoryRequest(
    `/json/stations/byuuid/${key}`,
    (value) => {
      const list = validateStationList(value);
      for (const entry of list) {
        const built = stationFromEntry(entry);
        if (built && built.station.id === key) return built.lines;
      }
      throw new Error('No playable radio stream');
    },
    signal,
  );
  if (canCache) streamCache.set(key, data);
  else streamCache.delete(key);
  return data;
}

export function invalidateRadioStreams(id: string): void {
  streamCache.delete(id.toLowerCase());
}

function facetList(data: unknown, valueField: string, limit: number): RadioFacet[] {
  if (!Array.isArray(data)) throw new Error('电台筛选响应无效');
  const list: RadioFacet[] = [];
  for (const entry of data as Array<Record<string, unknown>>) {
    const value = typeof entry?.[valueField] === 'string' ? (entry[valueField] as string).trim() : '';
    const name = typeof entry?.name === 'string' ? entry.name.trim() : '';
    const count = typeof entry?.stationcount === 'number' && entry.stationcount > 0 ? entry.stationcount : 0;
    const label = name || value;
    if (value && label && count) list.push({ value, label, count });
  }
  list.sort((a, b) => b.count - a.count || a.label.localeCompare(b.label));
  return list.slice(0, limit);
}

async function loadFacets(): Promise<RadioFacets> {
  const params = '?order=stationcount&reverse=true&hidebroken=true';
  const [countries, languages] = await Promise.allSettled([
    directoryRequest(`/json/countries${params}`, (data) => facetList(data, 'iso_3166_1', 250)),
    directoryRequest(`/json/languages${params}`, (data) => facetList(data, 'name', 100)),
  ]);
  if (countries.status === 'rejected' && languages.status === 'rejected')
    throw new Error('Unable to load Radio Browser facets');
  return {
    countries:
      countries.status === 'fulfilled'
        ? countries.value.data.filter((c) => normalizeCountryCode(c.value) === c.value)
        : [],
    languages: languages.status === 'fulfilled' ? languages.value.data : [],
    partial: countries.status === 'rejected' || languages.status === 'rejected',
  };
}

export function getFacets(force = false): Promise<RadioFacets> {
  if (force || !facets) {
    const running = loadFacets();
    facets = running;
    running.then(
      (result) => {
        if (result.partial && facets === running) facets = null;
      },
      () => {
        if (facets === running) facets = null;
      },
    );
  }
  return facets;
}
