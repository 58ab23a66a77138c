import { describe, expect, it, vi } from 'vitest';
import {
  CACHE_BUDGET_BYTES,
  DIRECTORY_CACHE_KEY,
  DirectoryCache,
  type DirectoryPage,
} from './directory-cache';
import type { RadioMusicItem } from './station-record';
import { testStation } from './test-support';

const MINUTE = 60_000;
const DAY = 24 * 60 * MINUTE;

function stationNo(n: number, title = `Station ${n}`): RadioMusicItem {
  return testStation(n, { title });
}

function memoryStore() {
  const values = new Map<string, unknown>();
  return {
    values,
    get: async <T>(key: string): Promise<T | undefined> => values.get(key) as T | undefined,
    set: async (key: string, value: unknown): Promise<void> => void values.set(key, value),
  };
}

const page = (data: RadioMusicItem[], nextOffset: number | null = null): DirectoryPage => ({
  data,
  nextOffset,
});

describe('the directory cache', () => {
  it('answers a fresh entry at once, shows an older one while refreshing, and keeps it when the refresh fails', async () => {
    const store = memoryStore();
    let now = 1_000_000_000;
    const cache = new DirectoryCache(store, () => now);
    const request = { key: 'global:/json/stations/search?a', limit: 40, nextOffset: 40 };
    await cache.fetch(request, async () => ({ page: page([stationNo(1)], 40), canCache: true }));

    const load = vi.fn(async () => ({ page: page([stationNo(2)], 40), canCache: true }));
    now += 10 * MINUTE;
    expect((await cache.fetch(request, load)).data[0].id).toBe(stationNo(1).id);
    expect(load).not.toHaveBeenCalled();

    now += 10 * MINUTE;
    const shown: DirectoryPage[] = [];
    const failing = vi.fn(async () => Promise.reject(new Error('down')));
    const stale = await cache.fetch(request, failing, { onCached: (p) => shown.push(p) });
    expect(shown.map((p) => p.data[0].id)).toEqual([stationNo(1).id]);
    expect(stale).toMatchObject({ refreshFailed: true, nextOffset: 40 });

    now += 8 * DAY;
    await expect(cache.fetch(request, failing)).rejects.toThrow('down');
  });

  it.each([
    ['more stations than the request allows', { limit: 1, nextOffset: null }, false],
    ['another next offset', { limit: 40, nextOffset: 80 }, false],
    ['the same limit and next offset', { limit: 40, nextOffset: 40 }, true],
  ])('a stored page qualifies only when it fits: %s', async (_what, request, qualifies) => {
    const store = memoryStore();
    const cache = new DirectoryCache(store, () => 5_000_000);
    await cache.fetch({ key: 'k', limit: 40, nextOffset: 40 }, async () => ({
      page: page([stationNo(1), stationNo(2)], 40),
      canCache: true,
    }));
    const load = vi.fn(async () => ({ page: page([]), canCache: true }));
    await cache.fetch({ key: 'k', ...request }, load);
    expect(load).toHaveBeenCalledTimes(qualifies ? 0 : 1);
  });

  it('shares one request between concurrent fetches and drops an entry the server says not to keep', async () => {
    const store = memoryStore();
    const cache = new DirectoryCache(store, () => 5_000_000);
    await cache.fetch({ key: 'k', limit: 40 }, async () => ({ page: page([stationNo(1)]), canCache: true }));
    let release!: () => void;
    const load = vi.fn(
      () =>
        new Promise<{ page: DirectoryPage; canCache: boolean }>((resolve) => {
          release = () => resolve({ page: page([stationNo(2)]), canCache: false });
        }),
    );
    const both = Promise.all([
      cache.fetch({ key: 'k', limit: 40 }, load, { force: true }),
      cache.fetch({ key: 'k', limit: 40 }, load, { force: true }),
    ]);
    await vi.waitFor(() => expect(load).toHaveBeenCalledTimes(1));
    release();
    const [first, second] = await both;
    expect(first.data[0].id).toBe(stationNo(2).id);
    expect(second.data[0].id).toBe(stationNo(2).id);
    expect(JSON.parse(store.values.get(DIRECTORY_CACHE_KEY) as string)).toEqual([]);
  });

  it('writes the newest entries that fit the budget, with a fixed key order', async () => {
    const store = memoryStore();
    let now = 9_000_000;
    const cache = new DirectoryCache(store, () => now);
    const big = Array.from({ length: 1200 }, (_, i) => stationNo(i, 'x'.repeat(1700)));
    await cache.fetch({ key: 'big-1', limit: 1200 }, async () => ({ page: page(big), canCache: true }));
    now += 1;
    await cache.fetch({ key: 'big-2', limit: 1200 }, async () => ({ page: page(big), canCache: true }));
    now += 1;
    await cache.fetch({ key: 'small', limit: 40 }, async () => ({
      page: page([stationNo(7)]),
      canCache: true,
    }));

    const text = store.values.get(DIRECTORY_CACHE_KEY) as string;
    expect(new TextEncoder().encode(text).length).toBeLessThanOrEqual(CACHE_BUDGET_BYTES);
    const stored = JSON.parse(text) as Array<Record<string, unknown>>;
    // The newest first: the small page, then one big page; the older big page no longer fits.
    expect(stored.map((e) => (e.data as unknown[]).length)).toEqual([1, 1200]);
    expect(Object.keys(stored[0])).toEqual(['key', 'savedAt', 'data', 'nextOffset']);
    expect(Object.keys((stored[0].data as Array<Record<string, unknown>>)[0])).toEqual([
      'platform',
      'id',
      'title',
      'artist',
      'album',
      'radioBrowser',
    ]);
    expect(stored[0].key).toMatch(/^[0-9a-f]{64}$/);
  });

  it.each([
    ['a value that is not text', [{}]],
    ['more than 24 entries', JSON.stringify(Array.from({ length: 25 }, () => ({})))],
    ['text that is not JSON', '[{'],
  ])('starts empty from a stored value with %s', async (_what, value) => {
    const store = memoryStore();
    store.values.set(DIRECTORY_CACHE_KEY, value);
    const cache = new DirectoryCache(store, () => 1);
    const load = vi.fn(async () => ({ page: page([]), canCache: true }));
    await cache.fetch({ key: 'k', limit: 40 }, load);
    expect(load).toHaveBeenCalledTimes(1);
  });
});
