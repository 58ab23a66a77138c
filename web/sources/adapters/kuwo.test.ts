// Answers below are synthetic, written from the documented field lists of each request.
import { describe, expect, it } from 'vitest';
import { aesEcbDecrypt, aesEcbEncrypt, md5Hex } from './crypto';
import { fakeHttp } from './fake-http';
import { KUWO_BOARD_KEY_HEX, KUWO_HOSTS } from './kuwo-hosts';
import { KUWO_TEXTS, createKuwoAdapter, kuwoLyricTime } from './kuwo';

const P = 'src-kw';

describe('Kuwo search and lyrics', () => {
  it('asks the search host and maps ids, covers and text', async () => {
    const fake = fakeHttp({
      'search.kuwo.cn/r.s': {
        TOTAL: '45',
        abslist: [
          {
            MUSICRID: 'MUSIC_228908',
            SONGNAME: '晴天&nbsp;(Live)',
            ARTIST: '周杰伦&amp;合唱',
            ALBUM: '叶惠美',
            web_albumpic_short: '120/s3s/1.jpg',
            DURATION: '269',
          },
          { DC_TARGETID: '77', NAME: 'n', pic: 'http://img1.kwcdn.kuwo.cn/star/x.jpg' },
        ],
      },
    });
    const result = await createKuwoAdapter(fake.http).search.music!('晴天', 2, P);
    const { url, request } = fake.sent('search.kuwo.cn/r.s');
    expect(url.searchParams.get('all')).toBe('晴天');
    expect(url.searchParams.get('pn')).toBe('1');
    expect(url.searchParams.get('rn')).toBe('30');
    expect(request.headers?.Referer).toBe('https://www.kuwo.cn/');
    expect(result.isEnd).toBe(true);
    expect(result.data).toEqual([
      expect.objectContaining({
        id: '228908',
        rid: '228908',
        MUSICRID: 'MUSIC_228908',
        title: '晴天 (Live)',
        artist: '周杰伦&合唱',
        duration: 269,
        artwork: 'https://img4.kuwo.cn/star/albumcover/120/s3s/1.jpg',
      }),
      expect.objectContaining({
        id: '77',
        DC_TARGETID: '77',
        title: 'n',
        artist: '未知歌手',
        artwork: 'https://img1.kuwo.cn/star/x.jpg',
      }),
    ]);
  });

  it.each([
    [5, '[00:05.00]'],
    [65.5, '[01:05.50]'],
    [0, '[00:00.00]'],
    [600.125, '[10:00.13]'],
  ])('writes lyric time %s as %s', (seconds, text) => {
    expect(kuwoLyricTime(seconds)).toBe(text);
  });

  it('builds a lyric from the line list, dropping lines without a usable time', async () => {
    const fake = fakeHttp({
      'm.kuwo.cn/newh5/singles/songinfoandlrc': {
        data: {
          lrclist: [
            { time: '5', lineLyric: 'A&amp;B' },
            { time: 'x', lineLyric: 'bad' },
            { time: 65.5, lineLyric: 'C' },
          ],
        },
      },
    });
    expect(await createKuwoAdapter(fake.http).getLyric!({ id: 'MUSIC_9' })).toEqual({
      rawLrc: '[00:05.00]A&B\n[01:05.50]C',
    });
    const { url, request } = fake.sent('m.kuwo.cn/newh5/singles/songinfoandlrc');
    expect(url.searchParams.get('musicId')).toBe('9');
    expect(request.headers?.Referer).toBe('https://m.kuwo.cn/');
  });
});

describe('Kuwo toplists', () => {
  it('falls back to the 31 fixed boards, in order, when the catalogue fails', async () => {
    const groups = await createKuwoAdapter(fakeHttp({}).http).getTopLists!(P);
    expect(groups).toHaveLength(1);
    expect(groups[0]?.title).toBe('酷我音乐');
    expect(groups[0]?.data).toHaveLength(31);
    expect(groups[0]?.data.slice(0, 3).map((board) => [board.id, board.title])).toEqual([
      ['340', '青少年专属飙升榜'],
      ['93', '酷我飙升榜'],
      ['17', '酷我新歌榜'],
    ]);
    expect(groups[0]?.data[30]?.title).toBe('日本公信榜');
  });

  it('reads the boards of the catalogue tree', async () => {
    const fake = fakeHttp({
      'qukudata.kuwo.cn/q.k': {
        child: [
          {
            name: '官方',
            source: '2',
            child: [
              { source: '1', sourceid: '93', name: '飙升榜', pic: 'https://p/93.jpg' },
              { source: '1', name: 'no id' },
            ],
          },
        ],
      },
    });
    const groups = await createKuwoAdapter(fake.http).getTopLists!(P);
    expect(groups).toEqual([
      { title: '酷我音乐', data: [expect.objectContaining({ id: '93', title: '飙升榜' })] },
    ]);
  });

  const hosts = { ...KUWO_HOSTS, board: 'https://board.test' };
  const boardAnswer = (plain: string, encode = false) => {
    const cipher = aesEcbEncrypt(plain, KUWO_BOARD_KEY_HEX);
    return encode ? encodeURIComponent(cipher) : cipher;
  };

  it('signs the encrypted board query and reads the encrypted answer', async () => {
    let query: Record<string, string> = {};
    const fake = fakeHttp({
      'board.test/api/bd/bang/bang_info': (_request: unknown, url: URL) => {
        query = Object.fromEntries(url.searchParams);
        const songs = Array.from({ length: 30 }, (_, i) => ({ id: `${i}`, name: `s${i}` }));
        return boardAnswer(
          `\u0000{"code":200,"data":{"name":"飙升榜","total":60,"musiclist":${JSON.stringify(songs)}}}`,
          true,
        );
      },
    });
    const detail = await createKuwoAdapter(fake.http, hosts).getTopListDetail!(
      { id: 'kw__93', title: '旧名' },
      2,
      P,
    );
    expect(query.appId).toBe('k3vqtz8mbnfa');
    expect(query.sign).toBe(md5Hex(query.appId! + query.data! + query.time!).toUpperCase());
    expect(JSON.parse(aesEcbDecrypt(query.data!, KUWO_BOARD_KEY_HEX)!)).toEqual({
      uid: '',
      devId: '',
      sFrom: 'kuwo_sdk',
      user_type: 'AP',
      carSource: 'kwplayercar_ar_6.0.1.0_apk_keluze.apk',
      id: '93',
      pn: 1,
      rn: 30,
    });
    expect(Object.keys(JSON.parse(aesEcbDecrypt(query.data!, KUWO_BOARD_KEY_HEX)!))).toEqual([
      'uid',
      'devId',
      'sFrom',
      'user_type',
      'carSource',
      'id',
      'pn',
      'rn',
    ]);
    expect(detail.topListItem).toMatchObject({
      title: '飙升榜',
      worksNum: 60,
      raw: { name: '飙升榜', total: 60 },
    });
    expect([detail.musicList.length, detail.isEnd]).toEqual([30, true]);
  });

  it.each([
    ['an answer without braces', boardAnswer('no json here'), KUWO_TEXTS.boardUndecryptable],
    ['garbage', 'not base64 at all', KUWO_TEXTS.boardUndecryptable],
    ['a code other than 200', boardAnswer('{"code":500}'), KUWO_TEXTS.boardFailed],
  ])('fails on %s', async (_case, answer, message) => {
    const fake = fakeHttp({ 'board.test/api/bd/bang/bang_info': answer });
    await expect(createKuwoAdapter(fake.http, hosts).getTopListDetail!({ id: '93' }, 1, P)).rejects.toThrow(
      message,
    );
  });

  it('says plainly that boards cannot open without the board service address', async () => {
    const fake = fakeHttp({});
    await expect(createKuwoAdapter(fake.http).getTopListDetail!({ id: '93' }, 1, P)).rejects.toThrow(
      KUWO_TEXTS.boardUnavailable,
    );
    expect(fake.requests).toEqual([]);
  });
});

describe('Kuwo recommended sheets and sheets', () => {
  it('answers no sheets for a tag whose digest is not the recommended one, without asking', async () => {
    const fake = fakeHttp({});
    expect(await createKuwoAdapter(fake.http).getRecommendSheetsByTag!({ id: '5-43' }, 1, P)).toEqual({
      data: [],
      isEnd: true,
    });
    expect(fake.requests).toEqual([]);
  });

  it('asks the sheets of a tag and fails on a code other than 200', async () => {
    let code = 200;
    const fake = fakeHttp({
      'wapi.kuwo.cn/api/pc/classify/playlist/getTagPlayList': () => ({
        code,
        data: {
          total: 31,
          data: [
            { id: 1, name: '歌单', img: 'https://p/1.jpg', listencnt: '9', uname: '我' },
            { name: 'no id' },
          ],
        },
      }),
    });
    const adapter = createKuwoAdapter(fake.http);
    const result = await adapter.getRecommendSheetsByTag!({ id: '37-10000', title: '华语' }, 2, P);
    expect(result).toEqual({
      isEnd: true,
      data: [expect.objectContaining({ id: '1', title: '歌单', playCount: 9, artist: '我' })],
    });
    expect(fake.sent('wapi.kuwo.cn/api/pc/classify/playlist/getTagPlayList').url.searchParams.get('id')).toBe(
      '37',
    );
    code = 500;
    await expect(adapter.getRecommendSheetsByTag!({ id: '37-10000' }, 1, P)).rejects.toThrow(
      KUWO_TEXTS.sheetsFailed,
    );
  });

  it('groups only recommended tags and pins those of the recommended list', async () => {
    const fake = fakeHttp({
      'wapi.kuwo.cn/api/pc/classify/playlist/getTagList': {
        code: 200,
        data: [
          {
            name: '心情',
            data: [
              { id: 1, name: '快乐', digest: '10000' },
              { id: 2, name: '外链', digest: '43' },
            ],
          },
          { name: '空', data: [] },
        ],
      },
      'wapi.kuwo.cn/api/pc/classify/playlist/getRcmTagList': { code: 500 },
    });
    expect(await createKuwoAdapter(fake.http).getRecommendSheetTags!(P)).toEqual({
      pinned: [{ id: '1-10000', platform: '', title: '快乐' }],
      data: [{ title: '心情', data: [{ id: '1-10000', platform: '', title: '快乐' }] }],
    });
  });

  it('reads a sheet by its id without the digest prefix, and none when the result is not ok', async () => {
    let result = 'ok';
    const fake = fakeHttp({
      'nplserver.kuwo.cn/pl.svc': () => ({
        result,
        title: '歌单',
        total: 2,
        musiclist: [
          { id: '1', name: 'a' },
          { id: '2', name: 'b' },
        ],
      }),
    });
    const adapter = createKuwoAdapter(fake.http);
    const detail = await adapter.getMusicSheetInfo!({ id: 'digest-8__3355' }, 1, P);
    expect(fake.sent('nplserver.kuwo.cn/pl.svc').url.searchParams.get('pid')).toBe('3355');
    expect(detail).toMatchObject({ sheetItem: { title: '歌单', worksNum: 2 }, isEnd: true });
    expect(detail?.musicList).toHaveLength(2);
    result = 'fail';
    expect(await adapter.getMusicSheetInfo!({ id: '3355' }, 1, P)).toBeNull();
  });

  it('imports a sheet by learning its total and asking every row at once', async () => {
    const fake = fakeHttp({
      'nplserver.kuwo.cn/pl.svc': (_r: unknown, url: URL) =>
        url.searchParams.get('rn') === '1'
          ? { result: 'ok', total: 800, musiclist: [{ id: '1' }] }
          : {
              result: 'ok',
              musiclist: [
                { id: '1', name: 'a' },
                { id: '2', name: 'b' },
              ],
            },
      'www.kuwo.cn/playlist_detail/2891238463': '',
    });
    const items = await createKuwoAdapter(fake.http).importMusicSheet!(
      'https://www.kuwo.cn/playlist_detail/2891238463',
      P,
    );
    const rows = fake.requests
      .filter((r) => r.url.includes('pl.svc'))
      .map((r) => new URL(r.url).searchParams.get('rn'));
    expect(rows).toEqual(['1', '800']);
    expect(items.map((item) => item.id)).toEqual(['1', '2']);
  });
});
