import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { getDefaultStore } from 'jotai';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetKvConnectionForTests, kvStore } from '../storage';
import {
  RECENTLY_PLAYED_KEY,
  addRecentlyPlayed,
  clearRecentlyPlayed,
  forgetRecentlyPlayedForTests,
  recentlyPlayedAtom,
  removeRecentlyPlayed,
  type RecentlyPlayedItem,
} from './recently-played';

const track = (id: string | number, platform = 'kw', title = `t${id}`): RecentlyPlayedItem => ({
  platform,
  id,
  title,
});
const shown = () =>
  getDefaultStore()
    .get(recentlyPlayedAtom)
    .map((item) => `${item.platform}:${item.id}`);
const stored = () => kvStore.get<RecentlyPlayedItem[]>(RECENTLY_PLAYED_KEY);

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  forgetKvConnectionForTests();
  forgetRecentlyPlayedForTests();
});

afterEach(() => vi.restoreAllMocks());

describe('recently played', () => {
  it('puts the newest first and moves a replayed track to the top without a duplicate', async () => {
    await kvStore.set(RECENTLY_PLAYED_KEY, [track(1), track(2, 'tx')]);
    await addRecentlyPlayed(track(3));
    await addRecentlyPlayed(track('2', 'tx', 'with a cover now'));
    await addRecentlyPlayed(track(1, 'tx'));

    expect(shown()).toEqual(['tx:1', 'tx:2', 'kw:3', 'kw:1']);
    expect((await stored())!.map((item) => item.title)).toEqual(['t1', 'with a cover now', 't3', 't1']);
  });

  it('ignores items without a platform or an id', async () => {
    await addRecentlyPlayed({ platform: '', id: 1 });
    await addRecentlyPlayed({ platform: 'kw', id: '' });
    await addRecentlyPlayed(undefined as unknown as RecentlyPlayedItem);
    expect(shown()).toEqual([]);
    await expect(stored()).resolves.toBeUndefined();
  });

  it('keeps the 500 newest distinct tracks', async () => {
    await kvStore.set(
      RECENTLY_PLAYED_KEY,
      Array.from({ length: 500 }, (_, index) => track(500 - index)),
    );
    await addRecentlyPlayed(track(501));
    const list = (await stored())!;
    expect(list).toHaveLength(500);
    expect(list[0].id).toBe(501);
    expect(list.at(-1)!.id).toBe(2);
  });

  it('removes one or several tracks, ids compared as text, and clears everything', async () => {
    await kvStore.set(RECENTLY_PLAYED_KEY, [track(1), track(2), track(3), track(4)]);
    await removeRecentlyPlayed({ platform: 'kw', id: '2' });
    await removeRecentlyPlayed([track(4), track(1, 'tx')]);
    expect(shown()).toEqual(['kw:1', 'kw:3']);
    expect((await stored())!.map((item) => item.id)).toEqual([1, 3]);

    await clearRecentlyPlayed();
    expect(shown()).toEqual([]);
    await expect(stored()).resolves.toBeUndefined();
  });

  it('does not write over a history it could not read, and reads again on the next use', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await kvStore.set(RECENTLY_PLAYED_KEY, [track(1), track(2)]);
    vi.spyOn(kvStore, 'get').mockRejectedValueOnce(new Error('database closed'));

    await addRecentlyPlayed(track(3));
    expect(error).toHaveBeenCalledWith('[recentlyPlayed] Failed to load from IndexedDB', expect.any(Error));
    expect((await stored())!.map((item) => item.id)).toEqual([1, 2]);

    await addRecentlyPlayed(track(4));
    expect(shown()).toEqual(['kw:4', 'kw:1', 'kw:2']);
    expect((await stored())!.map((item) => item.id)).toEqual([4, 1, 2]);
  });
});
