import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it } from 'vitest';
import { kvStore } from '../storage';
import { createMusicSheetService } from './service';
import { memoryFile, song, storedByKey } from './test-support';

const details = {
  country: '中国',
  countryCode: 'CN',
  language: 'zh',
  tags: [],
  codec: 'MP3',
  bitrate: 128,
  clickCount: 0,
  clickTrend: 0,
  votes: 0,
};
const station = (platform: string, id: string) => ({
  platform,
  id,
  title: `台 ${id}`,
  artist: '',
  album: '',
  radioBrowser: details,
});
const uuid = '0b1c6a1e-8c2f-4f4e-9a51-6f8f2f0f9a11';

function stored(item: { platform: string; id: string }) {
  return {
    platform: item.platform,
    id: item.id,
    title: '',
    artist: '',
    album: '',
    duration: null,
    artwork: null,
    raw: JSON.stringify(item),
  };
}

// One case per file: the store keeps its first connection for the window's life.
beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

describe('legacy radio hand-off', () => {
  it('moves valid stations to the radio favourites once and removes them from the sheets', async () => {
    const domestic = station('radio-domestic', 'wyfm:42');
    const global = station('radio-browser', uuid);
    const invalid = { platform: 'radio-browser', id: 'not-a-uuid', title: 'x' };
    const file = memoryFile({
      relations: [
        { sheetId: 'favorite', platform: 'radio-domestic', musicId: 'wyfm:42', sortOrder: 0, addedAt: 1 },
        { sheetId: 'favorite', platform: 'netease', musicId: '1', sortOrder: 1, addedAt: 1 },
        { sheetId: '__radio_favorite__', platform: 'radio-browser', musicId: uuid, sortOrder: 0, addedAt: 1 },
        {
          sheetId: '__radio_favorite__',
          platform: 'radio-browser',
          musicId: 'not-a-uuid',
          sortOrder: 1,
          addedAt: 1,
        },
      ],
      items: {
        'radio-domestic\u0000wyfm:42': stored(domestic),
        [`radio-browser\u0000${uuid}`]: stored(global),
        'radio-browser\u0000not-a-uuid': stored(invalid),
        'netease\u00001': stored({ ...song('1'), id: '1' }),
      } as never,
    });
    const initial = await file.load();
    initial.sheets.push({ ...initial.sheets[0], id: '__radio_favorite__', type: 'system' });
    await kvStore.set('domesticRadioFavorites', [
      station('radio-domestic', 'wyfm:42'),
      station('radio-domestic', 'qtfm:7'),
    ]);

    const service = createMusicSheetService({ file });
    await Promise.all([service.migrateLegacyRadioFavorites(), service.migrateLegacyRadioFavorites()]);

    expect(
      ((await kvStore.get<Array<{ id: string }>>('domesticRadioFavorites')) ?? []).map((s) => s.id),
    ).toEqual(['wyfm:42', 'qtfm:7']);
    expect(await kvStore.get('globalRadioFavorites')).toEqual([global]);
    expect(await kvStore.get('radioFavoritesMigrated')).toBe(true);
    const doc = file.get();
    expect(doc.relations.toArray().map((r) => r.musicId)).toEqual(['1']);
    expect(Object.keys(storedByKey(doc))).toEqual(['netease\u00001']);
    expect(doc.sheets.some((s) => s.id === '__radio_favorite__')).toBe(false);
  });
});
