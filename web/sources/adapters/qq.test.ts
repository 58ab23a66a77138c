// Answers below are synthetic, written from the documented field lists of each request.
import { describe, expect, it } from 'vitest';
import { LxRuntimeError } from '../failure';
import { fakeHttp, respond } from './fake-http';
import type { AdapterRequest } from './http';
import { QQ_IMPORT_TEXTS, createQqAdapter } from './qq';

const API = 'c.y.qq.com';
const UNIFIED = 'u.y.qq.com/cgi-bin/musicu.fcg';
const P = 'src-tx';

describe('QQ Music search', () => {
  it('asks the search endpoint with the user agent only and maps the songs', async () => {
    const fake = fakeHttp({
      [`${API}/soso/fcgi-bin/client_search_cp`]: {
        code: 0,
        data: {
          song: {
            totalnum: 61,
            list: [
              {
                songmid: 'm1',
                songid: 11,
                songname: '晴天',
                singer: [{ name: '周杰伦' }],
                albumname: '叶惠美',
                albummid: 'A1',
                interval: 269,
                media_mid: 'f1',
              },
              'not an object',
              { songname: 'no id' },
            ],
          },
        },
      },
    });
    const result = await createQqAdapter(fake.http).search.music!('晴天', 2, P);
    const { request, url } = fake.sent(`${API}/soso/fcgi-bin/client_search_cp`);
    expect(request.headers).toEqual({ 'User-Agent': 'Mozilla/5.0' });
    expect(Object.fromEntries(url.searchParams)).toEqual({ format: 'json', w: '晴天', p: '2', n: '30' });
    expect(result).toEqual({
      isEnd: true,
      data: [
        expect.objectContaining({
          id: 'm1',
          songmid: 'm1',
          songId: '11',
          strMediaMid: 'f1',
          media_mid: 'f1',
          platform: P,
          title: '晴天',
          artist: '周杰伦',
          album: '叶惠美',
          duration: 269,
          artwork: 'https://y.gtimg.cn/music/photo_new/T002R300x300M000A1.jpg',
        }),
      ],
    });
  });

  it.each([
    [respond(503, ''), { code: 'http-status', status: 503 }],
    [{ code: 1, data: { song: { list: [] } } }, { code: 'invalid-response' }],
    [{ code: 0, data: { song: {} } }, { code: 'invalid-response' }],
  ])('fails on a bad answer (%#)', async (answer, failure) => {
    const fake = fakeHttp({ [`${API}/soso/fcgi-bin/client_search_cp`]: answer });
    await expect(createQqAdapter(fake.http).search.music!('x', 1, P)).rejects.toMatchObject({ failure });
  });
});

describe('QQ Music sheets and toplists', () => {
  it('pages a whole sheet answer locally by 30', async () => {
    const songlist = Array.from({ length: 40 }, (_, i) => ({ songmid: `m${i}`, songname: `s${i}` }));
    const fake = fakeHttp({
      [`${API}/qzone/fcg-bin/fcg_ucc_getcdinfo_byids_cp.fcg`]: {
        cdlist: [{ dissid: 9, dissname: '歌单', songnum: 40, songlist }],
      },
    });
    const adapter = createQqAdapter(fake.http);
    const second = await adapter.getMusicSheetInfo!({ id: '9', raw: { dissid: 9 } }, 2, P);
    expect(second?.musicList.map((item) => item.id)).toEqual(songlist.slice(30).map((song) => song.songmid));
    expect(second?.isEnd).toBe(true);
    expect(second?.sheetItem).toMatchObject({ id: '9', title: '歌单', worksNum: 40 });
    expect(
      fake.sent(`${API}/qzone/fcg-bin/fcg_ucc_getcdinfo_byids_cp.fcg`).url.searchParams.get('disstid'),
    ).toBe('9');
  });

  it('reads a toplist page with its picture and ends at the total', async () => {
    const fake = fakeHttp({
      [`${API}/v8/fcg-bin/fcg_v8_toplist_cp.fcg`]: {
        total_song_num: 60,
        topinfo: { pic_v12: 'https://p/top.jpg', info: '榜单说明' },
        songlist: Array.from({ length: 30 }, (_, i) => ({ data: { songmid: `m${i}`, songname: `s${i}` } })),
      },
    });
    const detail = await createQqAdapter(fake.http).getTopListDetail!({ id: '4', title: '巅峰榜' }, 2, P);
    const { url } = fake.sent(`${API}/v8/fcg-bin/fcg_v8_toplist_cp.fcg`);
    expect(Object.fromEntries(url.searchParams)).toMatchObject({
      topid: '4',
      song_begin: '30',
      song_num: '30',
      page: 'detail',
      type: 'top',
    });
    expect(detail.topListItem).toEqual({
      id: '4',
      title: '巅峰榜',
      artwork: 'https://p/top.jpg',
      description: '榜单说明',
    });
    expect([detail.musicList.length, detail.isEnd]).toEqual([30, true]);
  });
});

function importAnswer(
  id: number,
  songs: unknown[],
  total: number,
  hasmore: number,
  extra: Record<string, unknown> = {},
) {
  return {
    code: 0,
    req: {
      code: 0,
      data: { code: 0, dirinfo: { id }, songlist: songs, total_song_num: total, hasmore, ...extra },
    },
  };
}

function qqSong(mid: string, extra: Record<string, unknown> = {}) {
  return {
    mid,
    id: 1,
    name: `名${mid}`,
    singer: [{ name: '歌手' }],
    album: { name: '专辑', mid: 'AM' },
    interval: 200,
    file: { media_mid: `f${mid}` },
    ...extra,
  };
}

function importRoute(pages: unknown[]) {
  return (request: AdapterRequest) => {
    const begin = (request.body as { req: { param: { song_begin: number } } }).req.param.song_begin;
    return pages[begin / 200];
  };
}

describe('QQ Music sheet import', () => {
  it('takes the sheet id from disstid and reads pages of 200, keeping the first song of each mid', async () => {
    const first = Array.from({ length: 200 }, (_, i) => qqSong(`m${i}`));
    const fake = fakeHttp({
      [UNIFIED]: importRoute([
        importAnswer(7039, first, 202, 1),
        importAnswer(7039, [qqSong('m5', { name: '重复' }), qqSong('last')], 202, 0),
      ]),
      'y.qq.com/n/ryqq/playlist': '',
    });
    const items = await createQqAdapter(fake.http).importMusicSheet!(
      'https://y.qq.com/n/ryqq/playlist?disstid=7039&x=1',
      P,
    );
    expect(items).toHaveLength(201);
    expect(items[5]).toMatchObject({
      id: 'm5',
      title: '名m5',
      name: '名m5',
      strMediaMid: 'fm5',
      artwork: 'https://y.gtimg.cn/music/photo_new/T002R300x300M000AM.jpg',
    });
    expect(items[200]?.id).toBe('last');
    const { request } = fake.sent(UNIFIED);
    expect(request.method).toBe('POST');
    expect(request.headers).toMatchObject({
      'Content-Type': 'application/json',
      Referer: 'https://y.qq.com/',
    });
    expect((request.body as { req: { param: unknown } }).req.param).toMatchObject({
      disstid: 7039,
      song_begin: 0,
      song_num: 200,
    });
  });

  it('imports a short link through the address it redirects to', async () => {
    const fake = fakeHttp({
      'c6.y.qq.com/base/fcgi-bin/u': respond(302, '', { location: 'https://y.qq.com/n/ryqq/playlist/7039' }),
      'y.qq.com/n/ryqq/playlist/7039': '',
      [UNIFIED]: importAnswer(7039, [qqSong('a')], 1, 0),
    });
    const items = await createQqAdapter(fake.http).importMusicSheet!(
      '分享歌单 https://c6.y.qq.com/base/fcgi-bin/u?__=Ab1 ',
      P,
    );
    expect(items.map((item) => item.id)).toEqual(['a']);
  });

  it.each(['abc', 'https://y.qq.com/n/ryqq/playlist?id=12x', '0000'])(
    'imports nothing from %s',
    async (text) => {
      const fake = fakeHttp({ 'y.qq.com/n/ryqq/playlist': '' });
      expect(await createQqAdapter(fake.http).importMusicSheet!(text, P)).toEqual([]);
      expect(fake.requests.filter((request) => request.url.includes('musicu'))).toEqual([]);
    },
  );

  it.each([
    [
      'fewer songs than the total with hasmore 0',
      importAnswer(5555, [qqSong('a')], 3, 0),
      QQ_IMPORT_TEXTS.incomplete,
    ],
    ['an empty page with hasmore 1', importAnswer(5555, [], 3, 1), QQ_IMPORT_TEXTS.incomplete],
    ['a private sheet', importAnswer(5555, [], 0, 0, { code: -100006 }), QQ_IMPORT_TEXTS.unreadable],
    ['another sheet id', importAnswer(5556, [qqSong('a')], 1, 0), QQ_IMPORT_TEXTS.envelope],
    ['a bad envelope', { code: 500001, req: {} }, QQ_IMPORT_TEXTS.envelope],
    ['a total over the limit', importAnswer(5555, [qqSong('a')], 100001, 1), QQ_IMPORT_TEXTS.tooLarge],
    ['a song without mid', importAnswer(5555, [qqSong('')], 1, 0), QQ_IMPORT_TEXTS.badSong],
  ])('fails on %s', async (_case, answer, message) => {
    const fake = fakeHttp({ [UNIFIED]: answer });
    await expect(createQqAdapter(fake.http).importMusicSheet!('5555', P)).rejects.toThrow(message);
  });

  it('keeps the classified transport failure under its own text', async () => {
    const fake = fakeHttp({
      [UNIFIED]: () => {
        throw new LxRuntimeError('timeout');
      },
    });
    const error = await createQqAdapter(fake.http).importMusicSheet!('5555', P).catch((e: unknown) => e);
    expect(error).toMatchObject({ message: QQ_IMPORT_TEXTS.timeout, failure: { code: 'timeout' } });
  });
});

describe('QQ Music lyrics and tags', () => {
  it('decodes lyric and translation from entity text', async () => {
    const fake = fakeHttp({
      [`${API}/lyric/fcgi-bin/fcg_query_lyric_new.fcg`]: {
        lyric: '[00:01.00]&#26228;&#22825;',
        trans: '[00:01.00]Sunny',
      },
    });
    expect(await createQqAdapter(fake.http).getLyric!({ media_mid: 'x' })).toEqual({
      rawLrc: '[00:01.00]晴天',
      translation: '[00:01.00]Sunny',
    });
    expect(fake.sent(`${API}/lyric/fcgi-bin/fcg_query_lyric_new.fcg`).url.searchParams.get('songmid')).toBe(
      'x',
    );
  });

  it('groups tags, drops empty groups and pins the first eight', async () => {
    const items = (n: number) =>
      Array.from({ length: n }, (_, i) => ({ categoryId: i, categoryName: `t${i}` }));
    const fake = fakeHttp({
      [`${API}/splcloud/fcgi-bin/fcg_get_diss_tag_conf.fcg`]: {
        data: {
          categories: [
            { categoryGroupName: '语种', items: items(5) },
            { categoryGroupName: '空', items: [] },
            { categoryGroupName: '风格', items: items(6) },
          ],
        },
      },
    });
    const tags = await createQqAdapter(fake.http).getRecommendSheetTags!(P);
    expect(tags.data.map((group) => group.title)).toEqual(['语种', '风格']);
    expect(tags.pinned).toHaveLength(8);
    expect(tags.pinned[5]).toEqual({ id: '0', platform: '', title: 't0' });
  });
});
