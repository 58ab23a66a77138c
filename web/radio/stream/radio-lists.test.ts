import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetKvConnectionForTests, kvStore } from '@infra/storage';
import type { RadioMusicItem } from '../directories';
import { testStation } from '../directories/test-support';
import { RadioFavourites } from './favourites';
import { HISTORY_LIMIT, RadioHistory } from './history';

function station(n: number, platform: 'radio-browser' | 'radio-domestic' = 'radio-browser'): RadioMusicItem {
  return testStation(n, { platform, codec: '', bitrate: 0 });
}

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  forgetKvConnectionForTests();
});

describe('radio favourites', () => {
  it('adds the full record behind a slim item, removes it again, and waits for the legacy hand-off', async () => {
    const order: string[] = [];
    const warn = vi.fn();
    const favourites = new RadioFavourites({
      migrateLegacy: async () => void order.push('migrated'),
      warn,
    });
    const full = station(1);
    const slim = { platform: full.platform, id: full.id.toUpperCase(), title: full.title };
    await favourites.toggleRadioFavorite(slim, async () => {
      order.push('full item');
      return full;
    });
    expect(order).toEqual(['migrated', 'full item']);
    expect(favourites.isFavorite(slim)).toBe(true);
    expect(await kvStore.get('globalRadioFavorites')).toEqual([full]);

    await favourites.toggleRadioFavorite(slim);
    expect(favourites.isFavorite(full)).toBe(false);
    expect(await kvStore.get('globalRadioFavorites')).toEqual([]);
    expect(warn).not.toHaveBeenCalled();
  });

  it('leaves the list unchanged and warns when no full record can be had', async () => {
    const warn = vi.fn();
    const favourites = new RadioFavourites({ migrateLegacy: async () => {}, warn });
    await favourites.toggleRadioFavorite({ platform: 'radio-domestic', id: 'qtfm:5' }, async () =>
      station(6, 'radio-domestic'),
    );
    expect(favourites.listOf('radio-domestic').list).toEqual([]);
    expect(warn).toHaveBeenCalledWith('[radioFavorites] 访问本机电台收藏失败', 'Error');
  });
});

describe('radio history', () => {
  it('keeps 200 stations per platform, newest first, one entry per station', async () => {
    const history = new RadioHistory(vi.fn());
    for (let n = 1; n <= HISTORY_LIMIT + 1; n += 1) await history.record(station(n));
    await history.record(station(150));
    const list = history.listOf('radio-browser').list;
    expect(list).toHaveLength(HISTORY_LIMIT);
    expect(list[0].id).toBe(station(150).id);
    expect(list.some((s) => s.id === station(1).id)).toBe(false);
    expect(list.filter((s) => s.id === station(150).id)).toHaveLength(1);
  });

  it('splits the legacy list once, leaving a list that already exists alone', async () => {
    await kvStore.setMany([
      ['radioHistory', [station(1), station(2, 'radio-domestic'), { junk: true }]],
      ['domesticRadioHistory', [station(9, 'radio-domestic')]],
    ]);
    const history = new RadioHistory(vi.fn());
    expect((await history.listOf('radio-browser').load()).map((s) => s.title)).toEqual(['Station 1']);
    expect((await history.listOf('radio-domestic').load()).map((s) => s.title)).toEqual(['Station 9']);
    expect(await kvStore.get('radioHistory')).toBeUndefined();
  });
});
