import { describe, expect, it } from 'vitest';
import { fakeHttp } from './fake-http';
import { builtinAdapterFor, builtinSearchTypes, createBuiltinAdapters } from './registry';

describe('built-in adapter registry', () => {
  const adapters = createBuiltinAdapters(fakeHttp({}).http);

  it.each([
    [
      'wy',
      ['music', 'album', 'artist', 'sheet', 'lyric'],
      [
        'getLyric',
        'getMusicInfo',
        'importMusicSheet',
        'getAlbumInfo',
        'getArtistWorks',
        'getTopLists',
        'getTopListDetail',
        'getRecommendSheetTags',
        'getRecommendSheetsByTag',
        'getMusicSheetInfo',
      ],
    ],
    [
      'tx',
      ['music', 'lyric'],
      [
        'getLyric',
        'importMusicSheet',
        'getTopLists',
        'getTopListDetail',
        'getRecommendSheetTags',
        'getRecommendSheetsByTag',
        'getMusicSheetInfo',
      ],
    ],
    [
      'kg',
      ['music', 'lyric'],
      [
        'getLyric',
        'importMusicSheet',
        'getTopLists',
        'getTopListDetail',
        'getRecommendSheetTags',
        'getRecommendSheetsByTag',
        'getMusicSheetInfo',
      ],
    ],
    [
      'kw',
      ['music', 'lyric'],
      [
        'getLyric',
        'importMusicSheet',
        'getTopLists',
        'getTopListDetail',
        'getRecommendSheetTags',
        'getRecommendSheetsByTag',
        'getMusicSheetInfo',
      ],
    ],
    ['mg', ['music', 'lyric'], ['getLyric', 'resolveMediaSource']],
    ['qs', ['music'], []],
    ['qishui', ['music'], []],
  ])('key %s serves searches %j and its methods', (key, searches, methods) => {
    const adapter = builtinAdapterFor(adapters, key);
    expect(builtinSearchTypes(adapter)).toEqual(searches);
    expect(
      Object.keys(adapter!)
        .filter((name) => name !== 'search')
        .sort(),
    ).toEqual([...methods].sort());
  });

  it('has nothing for other keys, including inherited names', () => {
    expect(builtinAdapterFor(adapters, 'local')).toBeUndefined();
    expect(builtinAdapterFor(adapters, 'toString')).toBeUndefined();
    expect(builtinSearchTypes(undefined)).toEqual([]);
  });
});

describe('answers of the wrong shape', () => {
  const GARBAGE: [string, unknown][] = [
    ['an HTML page', '<!doctype html><html><body>blocked</body></html>'],
    ['null', null],
    ['a list', [1, 2, 3]],
    [
      'wrong member types',
      { result: 'x', data: 7, list: {}, playlist: [], songResultData: 'y', abslist: 'z' },
    ],
  ];

  function answering(data: unknown) {
    return createBuiltinAdapters(async () => ({ status: 200, headers: {}, data }));
  }

  it.each(GARBAGE)('give empty results, not crashes, for %s', async (_case, data) => {
    const adapters = answering(data);
    for (const key of ['wy', 'kg', 'kw', 'mg'] as const) {
      await expect(adapters[key].search.music!('q', 1, 'p')).resolves.toEqual({ isEnd: true, data: [] });
    }
    for (const key of ['wy', 'tx', 'kg'] as const) {
      await expect(adapters[key].getTopLists!('p')).resolves.toEqual([]);
      await expect(adapters[key].getLyric!({ id: '1', hash: 'h', name: 'n' })).resolves.toBeNull();
    }
    await expect(adapters.kw.getTopLists!('p')).resolves.toMatchObject([{ title: '酷我音乐' }]);
    await expect(adapters.wy.getMusicSheetInfo!({ id: '1' }, 1, 'p')).resolves.toBeNull();
    await expect(adapters.tx.getMusicSheetInfo!({ id: '1' }, 1, 'p')).resolves.toBeNull();
    await expect(adapters.kw.getMusicSheetInfo!({ id: '1' }, 1, 'p')).resolves.toBeNull();
    await expect(adapters.wy.importMusicSheet!('12345', 'p')).resolves.toEqual([]);
    await expect(adapters.tx.search.music!('q', 1, 'p')).rejects.toMatchObject({
      failure: { code: 'invalid-response' },
    });
  });
});
