// Answers below are synthetic, written from the documented field lists of each request.
import { describe, expect, it } from 'vitest';
import { fakeHttp } from './fake-http';
import { createNeteaseAdapter } from './netease';

const HOST = 'music.163.com';
const P = 'src-wy';

function song(id: number, extra: Record<string, unknown> = {}) {
  return {
    id,
    name: `歌${id}`,
    ar: [{ name: '甲' }, { name: '乙' }],
    al: { name: '专辑', picUrl: `https://p/${id}.jpg` },
    dt: 215000,
    ...extra,
  };
}

function detailsRoute(known: (id: number) => boolean = () => true) {
  return (_request: unknown, url: URL) => ({
    songs: (JSON.parse(url.searchParams.get('ids') ?? '[]') as number[]).filter(known).map((id) => song(id)),
  });
}

describe('NetEase search', () => {
  it('posts the search form with site headers and merges song details into the entries', async () => {
    const fake = fakeHttp({
      [`${HOST}/api/search/get/web`]: {
        result: {
          songCount: 31,
          songs: [
            {
              id: 1,
              name: '搜索名',
              artists: [{ name: '丙' }],
              album: { name: '搜索专辑', picUrl: 'https://p/s.jpg' },
              duration: 200000,
            },
            { id: 2, name: '无详情', artists: [], album: { name: 'A2' }, duration: 180000 },
          ],
        },
      },
      [`${HOST}/api/song/detail/`]: detailsRoute((id) => id === 1),
    });
    const adapter = createNeteaseAdapter(fake.http);
    const result = await adapter.search.music!('周杰伦', 2, P);

    const { request } = fake.sent(`${HOST}/api/search/get/web`);
    expect(request.method).toBe('POST');
    expect(request.form).toEqual({ s: '周杰伦', type: '1', offset: 30, limit: 30 });
    expect(request.headers).toEqual({ Referer: 'https://music.163.com/', 'User-Agent': 'Mozilla/5.0' });
    expect(fake.sent(`${HOST}/api/song/detail/`).url.searchParams.get('ids')).toBe('[1,2]');

    expect(result.isEnd).toBe(true);
    expect(result.data).toMatchObject([
      { id: '1', songmid: '1', platform: P, title: '歌1', artist: '甲 / 乙', album: '专辑', duration: 215 },
      { id: '2', title: '无详情', artist: '', album: 'A2', duration: 180 },
    ]);
    expect((result.data[0] as { raw: { detail: unknown; name: string } }).raw).toMatchObject({
      name: '搜索名',
      detail: { id: 1 },
    });
  });

  it('still answers the search entries when the details request fails', async () => {
    const fake = fakeHttp({
      [`${HOST}/api/search/get/web`]: {
        result: {
          songCount: 100,
          songs: Array.from({ length: 30 }, (_, i) => ({ id: i + 1, name: `s${i}` })),
        },
      },
    });
    const result = await createNeteaseAdapter(fake.http).search.music!('x', 1, P);
    expect(result.data).toHaveLength(30);
    expect(result.isEnd).toBe(false);
    expect(result.data[4]).toMatchObject({ id: '5', title: 's4', artist: '未知歌手' });
  });

  it.each([
    [
      'album',
      '10',
      'albums',
      { id: 7, name: '专辑&amp;B', artist: { name: '歌手' }, size: 12, publishTime: Date.UTC(2019, 5, 1) },
      { id: '7', title: '专辑&B', artist: '歌手', worksNum: 12, date: '2019' },
    ],
    [
      'artist',
      '100',
      'artists',
      { id: 8, name: '歌手', picUrl: 'https://p/a.jpg', fansSize: 5 },
      { id: '8', name: '歌手', avatar: 'https://p/a.jpg', fans: 5 },
    ],
    [
      'sheet',
      '1000',
      'playlists',
      {
        id: 9,
        name: '<b>歌单</b>',
        coverImgUrl: 'https://p/c.jpg',
        trackCount: 0,
        playCount: 3,
        creator: { nickname: '我' },
      },
      { id: '9', title: '歌单', worksNum: undefined, playCount: 3, artist: '我' },
    ],
  ])('maps %s results', async (type, code, list, entry, expected) => {
    const fake = fakeHttp({ [`${HOST}/api/search/get/web`]: { result: { [list]: [entry] } } });
    const result = await createNeteaseAdapter(fake.http).search[type as 'album']!('q', 1, P);
    expect(fake.sent(`${HOST}/api/search/get/web`).request.form?.type).toBe(code);
    expect(result).toMatchObject({ isEnd: true, data: [{ platform: P, ...expected }] });
  });
});

describe('NetEase sheets', () => {
  const playlist = {
    id: 77,
    name: '四十五首',
    trackCount: 45,
    trackIds: Array.from({ length: 45 }, (_, i) => ({ id: 1000 + i })),
    tracks: [],
  };

  it('pages a sheet of 45 track ids by 30, in the order of the ids', async () => {
    const fake = fakeHttp({
      [`${HOST}/api/v6/playlist/detail`]: { playlist },
      [`${HOST}/api/song/detail/`]: (_r: unknown, url: URL) => ({
        songs: (JSON.parse(url.searchParams.get('ids')!) as number[]).reverse().map((id) => song(id)),
      }),
    });
    const adapter = createNeteaseAdapter(fake.http);
    const first = await adapter.getMusicSheetInfo!({ id: '77' }, 1, P);
    const second = await adapter.getMusicSheetInfo!({ id: '77' }, 2, P);
    expect(first?.musicList.map((item) => item.id).slice(0, 2)).toEqual(['1000', '1001']);
    expect([first?.musicList.length, first?.isEnd]).toEqual([30, false]);
    expect([second?.musicList.length, second?.isEnd]).toEqual([15, true]);
    expect(first?.sheetItem).toMatchObject({ id: '77', title: '四十五首', worksNum: 45 });
  });

  it('answers none for a missing playlist, and the toplist item for a missing toplist', async () => {
    const fake = fakeHttp({ [`${HOST}/api/v6/playlist/detail`]: { code: 404 } });
    const adapter = createNeteaseAdapter(fake.http);
    expect(await adapter.getMusicSheetInfo!({ id: '1' }, 1, P)).toBeNull();
    expect(await adapter.getTopListDetail!({ id: '1', title: '榜' }, 1, P)).toEqual({
      topListItem: { id: '1', title: '榜' },
      musicList: [],
      isEnd: true,
    });
  });

  it.each([
    ['https://music.163.com/#/playlist?id=2829883282&userid=1', '2829883282'],
    ['分享歌单 https://music.163.com/playlist/123456/777/?userid=1，快来听', '123456'],
    ['https://y.music.163.com/m/playlist/detail/98765', '98765'],
    ['  4321 ', '4321'],
    ['abc', undefined],
  ])('imports %s as sheet %s', async (text, id) => {
    const fake = fakeHttp({
      [`${HOST}/api/v6/playlist/detail`]: (_r: unknown, url: URL) => ({
        playlist: { id: url.searchParams.get('id'), trackIds: [{ id: 5 }, { id: 6 }] },
      }),
      [`${HOST}/api/song/detail/`]: detailsRoute(),
      ['music.163.com/']: '',
      ['music.163.com/playlist/123456/777/']: '',
      ['y.music.163.com/m/playlist/detail/98765']: '',
    });
    const items = await createNeteaseAdapter(fake.http).importMusicSheet!(text, P);
    if (id === undefined) {
      expect(items).toEqual([]);
      expect(fake.requests).toEqual([]);
    } else {
      expect(fake.sent(`${HOST}/api/v6/playlist/detail`).url.searchParams.get('id')).toBe(id);
      expect(items.map((item) => item.id)).toEqual(['5', '6']);
    }
  });

  it('imports a large sheet through details in chunks of 500, dropping ids without detail', async () => {
    const trackIds = Array.from({ length: 1100 }, (_, i) => ({ id: i + 1 }));
    const fake = fakeHttp({
      [`${HOST}/api/v6/playlist/detail`]: { playlist: { id: 3, trackIds } },
      [`${HOST}/api/song/detail/`]: detailsRoute((id) => id !== 600),
    });
    const items = await createNeteaseAdapter(fake.http).importMusicSheet!('3333', P);
    const chunks = fake.requests
      .filter((request) => request.url.includes('/api/song/detail/'))
      .map((request) => (JSON.parse(new URL(request.url).searchParams.get('ids')!) as number[]).length);
    expect(chunks).toEqual([500, 500, 100]);
    expect(items).toHaveLength(1099);
    expect(items[599]?.id).toBe('601');
  });
});

describe('NetEase lyrics, tags, albums and artists', () => {
  it('decodes the lyric and its translation, and answers none when both are empty', async () => {
    let lyric: unknown = { lrc: { lyric: '[00:01.00]A&amp;B &#20320;&quot;' }, tlyric: { lyric: ' ' } };
    const fake = fakeHttp({ [`${HOST}/api/song/lyric`]: () => lyric });
    const adapter = createNeteaseAdapter(fake.http);
    expect(await adapter.getLyric!({ songmid: '42' })).toEqual({ rawLrc: '[00:01.00]A&B 你"' });
    expect(Object.fromEntries(fake.sent(`${HOST}/api/song/lyric`).url.searchParams)).toEqual({
      id: '42',
      lv: '1',
      kv: '1',
      tv: '-1',
    });
    lyric = { lrc: { lyric: '' } };
    expect(await adapter.getLyric!({ id: 42 })).toBeNull();
  });

  it('asks sheets of a tag by its title with the first page asking for the total', async () => {
    const fake = fakeHttp({
      [`${HOST}/api/playlist/list`]: {
        more: false,
        total: 100,
        playlists: Array.from({ length: 30 }, (_, i) => ({ id: i })),
      },
    });
    const result = await createNeteaseAdapter(fake.http).getRecommendSheetsByTag!(
      { id: 'x', title: '华语' },
      1,
      P,
    );
    expect(Object.fromEntries(fake.sent(`${HOST}/api/playlist/list`).url.searchParams)).toEqual({
      cat: '华语',
      order: 'hot',
      offset: '0',
      limit: '30',
      total: 'true',
    });
    expect(result.isEnd).toBe(true);
  });

  it('reads an album once, and answers artists without id with an empty end', async () => {
    const fake = fakeHttp({
      [`${HOST}/api/v1/album/5`]: {
        album: { id: 5, name: 'A', artists: [{ name: 'X' }] },
        songs: [song(1), { name: 'no id' }],
      },
    });
    const adapter = createNeteaseAdapter(fake.http);
    const detail = await adapter.getAlbumInfo!({ id: 5 }, 1, P);
    expect(detail).toMatchObject({
      albumItem: { id: '5', artist: 'X' },
      musicList: [{ id: '1' }],
      isEnd: true,
    });
    expect(await adapter.getAlbumInfo!({ id: 5 }, 2, P)).toEqual({
      albumItem: { id: 5 },
      musicList: [],
      isEnd: true,
    });
    expect(await adapter.getArtistWorks!({}, 1, 'music', P)).toEqual({ isEnd: true, data: [] });
    expect(fake.requests).toHaveLength(1);
  });
});
