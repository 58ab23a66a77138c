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
