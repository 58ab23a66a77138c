import { describe, expect, it } from 'vitest';
import { normalizeHandlerResult, rewriteSourceUrl, toLxMusicInfo } from './music-info';

describe('toLxMusicInfo', () => {
  it.each([
    [
      'kg fills hash from the first key field',
      { songmid: 'S', raw: { rid: 'R' } },
      'kg',
      { hash: 'S', songmid: 'S' },
    ],
    [
      'tx takes songmid and strMediaMid from the nested fields',
      { id: 1, meta: { musicId: 'M' }, file: { media_mid: 'F' } },
      'tx',
      { songmid: 'M', strMediaMid: 'F' },
    ],
    ['others fill songmid from the key value', { copyrightId: 'C' }, 'mg', { songmid: 'C' }],
    [
      'own fields win over raw ones',
      { id: 'own', raw: { id: 'raw', extra: 1 } },
      'kw',
      { id: 'own', extra: 1 },
    ],
  ])('%s', (_, item, key, expected) => {
    expect(toLxMusicInfo(item, key)).toMatchObject({ ...expected, source: key, typeUrl: {} });
  });

  it('names, singer and album from the item in the forms the pages use', () => {
    expect(toLxMusicInfo({ id: 1, title: 'T', artist: 'A', album: { name: 'B' } }, 'kw')).toMatchObject({
      name: 'T',
      singer: 'A',
      albumName: 'B',
    });
    expect(toLxMusicInfo({ id: 1, name: 'N', singer: 'S', album: 'plain' }, 'kw')).toMatchObject({
      name: 'N',
      singer: 'S',
      albumName: 'plain',
    });
  });
});

describe('handler answers', () => {
  it('reads the address and user agent from the shapes scripts answer in', () => {
    expect(normalizeHandlerResult('')).toBeNull();
    expect(normalizeHandlerResult(42)).toBeNull();
    expect(normalizeHandlerResult({ musicUrl: 'u', headers: { 'USER-AGENT': 'ua' } })).toEqual({
      url: 'u',
      headers: { 'USER-AGENT': 'ua' },
      userAgent: 'ua',
    });
  });

  it('moves the old QQ resolver path of the community endpoint only for tx', () => {
    const old = 'http://lxmusicapi.onrender.com/kgqq/qq.php?id=1';
    expect(rewriteSourceUrl(old, 'tx')).toBe('https://lxmusicapi.onrender.com/kgqq1/qq.php?id=1');
    expect(rewriteSourceUrl(old, 'kw')).toBe(old);
    expect(rewriteSourceUrl('http://lxmusicapi.onrender.com:8080/kgqq/qq.php', 'tx')).toBe(
      'http://lxmusicapi.onrender.com:8080/kgqq/qq.php',
    );
  });
});
