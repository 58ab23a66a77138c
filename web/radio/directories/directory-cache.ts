import { kvStore } from '@infra/storage';
import { INTERNATIONAL_PLATFORM, normalizeRadioList, type RadioMusicItem } from './station-record';

export interface DirectoryPage {
  data: RadioMusicItem[];
  nextOffset: number | null;
  cachedAt?: number;
  refreshFailed?: true;
}

export interface DirectoryRequest {
  key: string;
  limit: number;
  nextOffset?: number | null;
}

export interface DirectoryFetchOptions {
  force?: boolean;
  onCached?: (page: DirectoryPage) => void;
}

interface CacheEntry {
  key: string;
  savedAt: number;
  data: RadioMusicItem[];
  nextOffset: number | null;
}

export const DIRECTORY_CACHE_KEY = 'radio.directory.v1';
const FRESH_MS = 15 * 60 * 1000;
const KEEP_MS = 7 * 24 * 60 * 60 * 1000;
const MAX_ENTRIES = 24;
const MAX_STATIONS = 1200;
export const CACHE_BUDGET_BYTES = 4 * 1024 * 1024;

// The stored form lists each object's keys, in this order and no others.
const STORED_KEYS = [
  'key',
  'savedAt',
  'data',
  'nextOffset',
  'platform',
  'id',
  'title',
  'artist',
  'album',
  'radioBrowser',
  'country',
  'countryCode',
  'language',
  'tags',
  'codec',
  'bitrate',
  'geoLat',
  'geoLong',
  'clickCount',
  'clickTrend',
  'votes',
];

const utf8Size = (text: string) => new TextEncoder().encode(text).length;

async function sha256(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

function isFresh(savedAt: number, now: number, span: number): boolean {
  return savedAt <= now && now - savedAt <= span;
}

function validEntry(value: unknown, now: number): CacheEntry | null {
  if (typeof value !== 'object' || value === null) return null;
  const entry = value as Record<string, unknown>;
  if (typeof entry.key !== 'string' || !/^[0-9a-f]{64}$/.test(entry.key)) return null;
  if (typeof entry.savedAt !== 'number' || !isFresh(entry.savedAt, now, KEEP_MS)) return null;
  const next = entry.nextOffset;
  if (next !== null && !(Number.isSafeInteger(next) && (next as number) > 0)) return null;
  if (!Array.isArray(entry.data) || entry.data.length > MAX_STATIONS) return null;
  const data = normalizeRadioList(entry.data, INTERNATIONAL_PLATFORM);
  if (data.length !== entry.data.length) return null;
  return { key: entry.key, savedAt: entry.savedAt, data, nextOffset: next as number | null };
}

export class DirectoryCache {
  private entries: Map<string, CacheEntry> | null = null;
  private loading: Promise<Map<string, CacheEntry>> | null = null;
  private readonly inFlight = new Map<string, Promise<{ page: DirectoryPage; canCache: boolean }>>();

  constructor(
    private readonly store: Pick<typeof kvStore, 'get' | 'set'> = kvStore,
    private readonly now: () => number = Date.now,
  ) {}

  async fetch(
    request: DirectoryRequest,
    load: () => Promise<{ page: DirectoryPage; canCache: boolean }>,
    options: DirectoryFetchOptions = {},
  ): Promise<DirectoryPage> {
    const hash = await sha256(request.key).catch(() => null);
    if (hash === null) return (await load()).page;
    const entries = await this.load();
    const stored = this.qualifying(entries.get(hash), request);
    if (stored && !options.force && this.now() - stored.savedAt <= FRESH_MS) return this.pageOf(stored);
    if (stored) options.onCached?.(this.pageOf(stored));
    let running = this.inFlight.get(hash);
    if (!running) {
      running = load();
      this.inFlight.set(hash, running);
      void running.catch(() => {}).finally(() => this.inFlight.delete(hash));
    }
    try {
      const { page, canCache } = await running;
      await this.remember(hash, page, canCache);
      return page;
    } catch (error) {
      if (stored) return { ...this.pageOf(stored), refreshFailed: true };
      throw error;
    }
  }

  private pageOf(entry: CacheEntry): DirectoryPage {
    return { data: entry.data, nextOffset: entry.nextOffset, cachedAt: entry.savedAt };
  }

  private qualifying(entry: CacheEntry | undefined, request: DirectoryRequest): CacheEntry | null {
    if (!entry) return null;
    if (entry.data.length > request.limit) return null;
    if (entry.nextOffset !== null && entry.nextOffset !== (request.nextOffset ?? null)) return null;
    return isFresh(entry.savedAt, this.now(), KEEP_MS) ? entry : null;
  }

  private async remember(hash: string, page: DirectoryPage, canCache: boolean): Promise<void> {
    const entries = await this.load();
    if (canCache) {
      const data = normalizeRadioList(page.data, INTERNATIONAL_PLATFORM, MAX_STATIONS);
      entries.set(hash, { key: hash, savedAt: this.now(), data, nextOffset: page.nextOffset });
    } else if (!entries.delete(hash)) {
      return;
    }
    await this.write(entries);
  }

  private async write(entries: Map<string, CacheEntry>): Promise<void> {
    const now = this.now();
    const ordered = [...entries.values()]
      .filter((entry) => isFresh(entry.savedAt, now, KEEP_MS))
      .sort((a, b) => b.savedAt - a.savedAt)
      .slice(0, MAX_ENTRIES);
    let budget = CACHE_BUDGET_BYTES - 2;
    const kept: CacheEntry[] = [];
    const texts: string[] = [];
    for (const entry of ordered) {
      const text = JSON.stringify(entry, STORED_KEYS);
      const size = utf8Size(text) + (texts.length > 0 ? 1 : 0);
      if (size > budget) continue;
      budget -= size;
      texts.push(text);
      kept.push(entry);
    }
    try {
      await this.store.set(DIRECTORY_CACHE_KEY, `[${texts.join(',')}]`);
    } catch {
      // A cache that cannot be written only costs a later request.
    }
    this.entries = new Map(kept.map((entry) => [entry.key, entry]));
  }

  private load(): Promise<Map<string, CacheEntry>> {
    if (this.entries) return Promise.resolve(this.entries);
    this.loading ??= this.read().then((entries) => (this.entries ??= entries));
    return this.loading;
  }

  private async read(): Promise<Map<string, CacheEntry>> {
    const entries = new Map<string, CacheEntry>();
    let parsed: unknown;
    try {
      const text = await this.store.get<unknown>(DIRECTORY_CACHE_KEY);
      if (typeof text !== 'string' || text.length > CACHE_BUDGET_BYTES) return entries;
      parsed = JSON.parse(text);
    } catch {
      return entries;
    }
    if (!Array.isArray(parsed) || parsed.length > MAX_ENTRIES) return entries;
    const now = this.now();
    for (const value of parsed) {
      const entry = validEntry(value, now);
      if (entry) entries.set(entry.key, entry);
    }
    return entries;
  }
}
