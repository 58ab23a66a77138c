import { describe, expect, it } from 'vitest';
import { NeteaseApi, NeteaseBridge, NETEASE_USER_AGENT, type Invoke } from './api';
import { parseJsonKeepingIds } from './json-ids';
import type { AnswerReader } from './read-off-thread';
import { collectSongs, sendDailySongs } from './song-lists';
import { TestService, type Route } from './test-service';

const BIG_ID = '1859245776123456789'; // beyond 2^53: a number would change its last digits

function apiFor(service: TestService): NeteaseApi {
  return new NeteaseApi(new NeteaseBridge(service.invoke), { modulus: service.modulus });
}

const song = (id: number | string, name = `song ${id}`) => ({ id, name, ar: [{ name: 'A' }], dt: 1000 });

describe('a weapi call through the service', () => {
  it('reaches the service encrypted, with the id as a bare number and the csrf last', async () => {
    const service = new TestService({
      '/weapi/song/enhance/player/url/v1': () => ({
        rawJson: `{"code":200,"data":[{"id":${BIG_ID},"code":200,"url":"https://cdn.test/a.flac","level":"lossless","freeTrialInfo":null}]}`,
      }),
    });
    const answer = await apiFor(service).getMusicUrl(BIG_ID, 'super');
    expect(service.calls[0].json).toBe(
      `{"ids":"[${BIG_ID}]","level":"hires","encodeType":"flac","csrf_token":"tok"}`,
    );
    expect(answer).toEqual({
      url: 'https://cdn.test/a.flac',
      quality: 'high',
      headers: { Referer: 'https://music.163.com/', 'User-Agent': NETEASE_USER_AGENT },
    });
  });

  it('sends an empty csrf when the host has none', async () => {
    const service = new TestService({ '/weapi/v1/radio/get': () => ({ code: 200, data: [] }) });
    service.csrf = null;
    await apiFor(service).getPrivateFmSongs();
    expect(service.calls[0].data).toEqual({ offset: 0, total: true, limit: 30, csrf_token: '' });
  });
});

describe('getMusicUrl', () => {
  const entry = { code: 200, url: 'https://cdn.test/x.mp3', level: 'exhigh' };
  it.each<[string, string, string, Route | null, boolean]>([
    ['an empty id', '', 'standard', null, true],
    ['an id with letters', '12a', 'standard', null, true],
    ['a refused answer', '5', 'standard', () => ({ code: 301 }), true],
    ['no first entry', '5', 'standard', () => ({ code: 200, data: [] }), true],
    ['a refused entry', '5', 'standard', () => ({ code: 200, data: [{ ...entry, code: 404 }] }), true],
    [
      'an entry without address',
      '5',
      'standard',
      () => ({ code: 200, data: [{ ...entry, url: null }] }),
      true,
    ],
    [
      'a trial clip',
      '5',
      'standard',
      () => ({ code: 200, data: [{ ...entry, freeTrialInfo: { end: 30 } }] }),
      true,
    ],
    [
      'an unknown level and key',
      '5',
      'odd',
      () => ({ code: 200, data: [{ ...entry, level: 'sky' }] }),
      false,
    ],
  ])('answers for %s', async (_name, id, quality, route, none) => {
    const service = new TestService(route ? { '/weapi/song/enhance/player/url/v1': route } : {});
    const answer = await apiFor(service).getMusicUrl(id, quality);
    if (none) expect(answer).toBeNull();
    else expect(answer).toMatchObject({ url: entry.url, quality: 'standard' });
    if (!route) expect(service.calls).toEqual([]);
  });

  it('asks nothing while signed out', async () => {
    const service = new TestService();
    service.signedIn = false;
    expect(await apiFor(service).getMusicUrl('5', 'high')).toBeNull();
    expect(service.calls).toEqual([]);
  });
});

describe('song lists', () => {
  it('keeps large ids as text and maps the song fields', async () => {
    const service = new TestService({
      '/weapi/v3/discovery/recommend/songs': () => ({
        rawJson:
          `{"code":200,"data":{"dailySongs":[{"id":${BIG_ID},"name":"晴天","ar":[{"name":"周"},{"name":""},{"name":"杰"}],` +
          `"al":{"name":"叶","picUrl":"//p.test/1.jpg"},"dt":269500,"reason":"相似"},` +
          `{"id":7,"artists":[{"name":"B"}],"album":{"name":"Old","picUrl":"http://p.test/2.jpg"},"duration":1499}]}}`,
      }),
    });
    expect(await apiFor(service).getDailyRecommendSongs()).toEqual([
      {
        id: BIG_ID,
        platform: 'wy',
        title: '晴天',
        artist: '周 / 杰',
        album: '叶',
        artwork: 'https://p.test/1.jpg',
        duration: 270,
        reason: '相似',
      },
      {
        id: '7',
        platform: 'wy',
        title: '未知歌曲',
        artist: 'B',
        album: 'Old',
        artwork: 'http://p.test/2.jpg',
        duration: 1,
      },
    ]);
  });

  it.each([
    ['a refusal', { code: 405, data: { dailySongs: [song(1)] } }],
    ['no daily songs', { code: 200, data: {} }],
  ])('gives no daily songs for %s', async (_name, body) => {
    const service = new TestService({ '/weapi/v3/discovery/recommend/songs': () => body });
    expect(await apiFor(service).getDailyRecommendSongs()).toEqual([]);
  });

  it("reads the daily list through the window's reader: the body kept apart by the host", async () => {
    const body = `{"code":200,"data":{"dailySongs":[${JSON.stringify(song(1, '一'))},{"id":${BIG_ID},"name":"二"}]}}`;
    const service = new TestService({ '/weapi/v3/discovery/recommend/songs': () => ({ rawJson: body }) });
    const readBodies: string[] = [];
    const reader: AnswerReader = {
      fetchBody: service.fetchBody,
      dailySongs: (bytes) => {
        readBodies.push(new TextDecoder().decode(bytes));
        const { take, result } = collectSongs();
        sendDailySongs(bytes, (reply) => void take(reply), 1);
        return result;
      },
    };
    const api = new NeteaseApi(new NeteaseBridge(service.invoke, 1000, reader), { modulus: service.modulus });
    const songs = await api.getDailyRecommendSongs();
    expect(songs.map((item) => [item.id, item.title])).toEqual([
      ['1', '一'],
      [BIG_ID, '二'],
    ]);
    // The body reached the reader whole and was not left held by the host.
    expect(readBodies).toEqual([body]);
    expect(service.heldBodies.size).toBe(0);
    expect(service.calls.map((call) => call.data?.limit)).toEqual([30]);
  });

  it('rejects a daily list the transport fails', async () => {
    const service = new TestService({ '/weapi/v3/discovery/recommend/songs': () => ({ status: 502 }) });
    await expect(apiFor(service).getDailyRecommendSongs()).rejects.toThrow(
      'NetEase request failed (/weapi/v3/discovery/recommend/songs): 502',
    );
  });

  it.each([
    ['a list of song infos', { code: 200, data: [{ songInfo: song(1) }, { song: song(2) }, song(3)] }],
    ['data.songs', { code: 200, data: { songs: [song(1), song(2), song(3)] } }],
    ['songs', { code: 200, songs: [song(1), song(2), song(3)] }],
  ])('reads the FM songs from %s', async (_name, body) => {
    const service = new TestService({ '/weapi/v1/radio/get': () => body });
    expect((await apiFor(service).getPrivateFmSongs()).map((item) => item.id)).toEqual(['1', '2', '3']);
  });
});

describe('getPrivateRadarSongs', () => {
  const ids = (from: number, count: number) => Array.from({ length: count }, (_, i) => from + i);

  it('fills the radar playlist up to 1000 songs in batches of 500', async () => {
    const listed = ids(1, 100);
    const trackIds = ids(1, 1200).map((id) => ({ id }));
    const service = new TestService({
      '/weapi/v1/discovery/recommend/resource': () => ({
        code: 200,
        recommend: [
          { id: 10, name: '我的私人雷达精选', picUrl: '//p.test/x.jpg' },
          { name: '私人雷达' },
          { id: 11, name: '私人雷达', copywriter: '猜你喜欢', picUrl: '//p.test/r.jpg' },
        ],
      }),
      '/weapi/v6/playlist/detail': () => ({
        code: 200,
        playlist: { name: '私人雷达', tracks: listed.map((id) => song(id)), trackIds },
      }),
      '/weapi/v3/song/detail': (call) => ({
        code: 200,
        songs: (JSON.parse(String(call.data!.ids)) as number[]).map((id) => song(id)),
      }),
    });
    const radar = await apiFor(service).getPrivateRadarSongs();
    expect(radar).toMatchObject({
      playlistId: '11',
      title: '私人雷达',
      description: '猜你喜欢',
      artwork: 'https://p.test/r.jpg',
    });
    expect(radar.songs.map((item) => item.id)).toEqual(ids(1, 1000).map(String));
    const batches = service.calls.filter((call) => call.path === '/weapi/v3/song/detail');
    expect(batches.map((call) => (JSON.parse(String(call.data!.c)) as unknown[]).length)).toEqual([500, 400]);
    expect(String(batches[0].data!.c).startsWith('[{"id":101},')).toBe(true);
    expect(service.calls.find((call) => call.path === '/weapi/v6/playlist/detail')!.data).toEqual({
      id: 11,
      n: 1000,
      s: 8,
      csrf_token: 'tok',
    });
  });

  it.each([
    ['the song details answer every song twice', ids(1, 500), 2],
    ['the playlist lists every song twice', ids(1, 500).concat(ids(1, 500)), 1],
  ])('counts and lists each song once when %s', async (_name, trackIds, repeat) => {
    const service = new TestService({
      '/weapi/v1/discovery/recommend/resource': () => ({
        code: 200,
        recommend: [{ id: 11, name: '私人雷达' }],
      }),
      '/weapi/v6/playlist/detail': () => ({
        code: 200,
        playlist: { name: '私人雷达', tracks: [song(1), song(1)], trackIds: trackIds.map((id) => ({ id })) },
      }),
      '/weapi/v3/song/detail': (call) => {
        const asked = (JSON.parse(String(call.data!.ids)) as number[]).map((id) => song(id));
        return { code: 200, songs: Array.from({ length: repeat }, () => asked).flat() };
      },
    });
    const radar = await apiFor(service).getPrivateRadarSongs();
    expect(radar.songs.map((item) => item.id)).toEqual(ids(1, 500).map(String));
  });

  it("finds the radar among the user's playlists when the resources have none", async () => {
    const service = new TestService({
      '/weapi/v1/discovery/recommend/resource': () => ({ status: 500 }),
      '/weapi/w/nuser/account/get': () => ({ rawJson: `{"code":200,"profile":{"userId":${BIG_ID}}}` }),
      '/weapi/user/playlist': () => ({ code: 200, playlist: [{ id: 3, name: '我的私人雷达' }] }),
      '/weapi/v6/playlist/detail': () => ({ code: 200, playlist: { tracks: [song(4)] } }),
    });
    const radar = await apiFor(service).getPrivateRadarSongs();
    expect(radar).toMatchObject({ playlistId: '3', title: '我的私人雷达', songs: [{ id: '4' }] });
    const asked = service.calls.find((call) => call.path === '/weapi/user/playlist')!;
    expect(asked.json).toBe(
      `{"uid":${BIG_ID},"offset":0,"limit":100,"includeVideo":false,"csrf_token":"tok"}`,
    );
  });

  it('stands the daily songs in when no radar playlist exists', async () => {
    const service = new TestService({
      '/weapi/v1/discovery/recommend/resource': () => ({ code: 200, recommend: [{ id: 1, name: '华语' }] }),
      '/weapi/w/nuser/account/get': () => ({ code: 200, profile: { userId: 9 } }),
      '/weapi/user/playlist': () => ({ code: 200, playlist: [] }),
      '/weapi/v3/discovery/recommend/songs': () => ({ code: 200, data: { dailySongs: [song(8)] } }),
    });
    expect(await apiFor(service).getPrivateRadarSongs()).toEqual({
      isFallback: true,
      songs: [expect.objectContaining({ id: '8' })],
    });
  });
});

describe('getProfile', () => {
  const profileRoute = (answers: unknown[]) => () => answers.shift() ?? { status: 500 };

  it('caches for 30 s, keeps the cache when the service fails, and forgets it when signed out', async () => {
    let now = 1000;
    const service = new TestService({
      '/weapi/w/nuser/account/get': profileRoute([
        { code: 200, profile: { userId: 42, nickname: '  ulvo ', avatarUrl: '//a.test/1.png', vipType: 11 } },
      ]),
    });
    const api = new NeteaseApi(new NeteaseBridge(service.invoke), {
      modulus: service.modulus,
      now: () => now,
    });
    const first = await api.getProfile();
    expect(first).toEqual({
      userId: '42',
      nickname: 'ulvo',
      avatarUrl: 'https://a.test/1.png',
      vipType: 11,
      signature: '',
      accountHint: 'UID: 42',
    });
    now += 29_999;
    expect(await api.getProfile()).toBe(first);
    expect(service.calls).toHaveLength(1);
    expect(await api.getProfile(true)).toBe(first); // the service fails: the cache stands
    service.signedIn = false;
    expect(await api.getProfile(true)).toBeNull();
    service.signedIn = true;
    expect(await api.getProfile()).toBeNull(); // nothing cached any more, and the service still fails
  });

  it("takes the account's id when the profile has none", async () => {
    const service = new TestService({
      '/weapi/w/nuser/account/get': () => ({ code: 200, account: { id: 77 } }),
    });
    expect(await apiFor(service).getProfile()).toMatchObject({
      userId: '77',
      nickname: '',
      accountHint: 'UID: 77',
    });
  });
});

describe('getLyric', () => {
  it('asks with a plain GET and gives both texts', async () => {
    const service = new TestService({
      '/api/song/lyric': () => ({ lrc: { lyric: '[00:01]词' }, tlyric: { lyric: '[00:01]word' } }),
    });
    expect(await apiFor(service).getLyric(BIG_ID)).toEqual({
      rawLrc: '[00:01]词',
      translation: '[00:01]word',
    });
    expect(service.calls).toEqual([{ method: 'GET', path: `/api/song/lyric?id=${BIG_ID}&lv=1&kv=1&tv=-1` }]);
  });

  it.each([
    ['a failing service', '5', { status: 503 }],
    ['an id that is not digits', '5&x=1', {}],
  ])('gives none for %s', async (_name, id, body) => {
    const service = new TestService({ '/api/song/lyric': () => body });
    expect(await apiFor(service).getLyric(id)).toBeNull();
    if (id.includes('&')) expect(service.calls).toEqual([]);
  });
});

describe('the host bridge', () => {
  it('fails a call the host does not answer in time with the path', async () => {
    const never: Invoke = () => new Promise(() => undefined);
    await expect(new NeteaseBridge(never, 20).request('GET', '/api/x')).rejects.toThrow(
      'NetEase /api/x timeout',
    );
  });

  it('fails a missing answer and a body that is not JSON', async () => {
    const missing: Invoke = async <T>() => null as T;
    await expect(new NeteaseBridge(missing).request('GET', '/a')).rejects.toThrow(
      'NetEase request failed (/a): undefined',
    );
    const html: Invoke = async <T>() => ({ statusCode: 200, body: '<html>' }) as T;
    await expect(new NeteaseBridge(html).request('GET', '/a')).rejects.toThrow(SyntaxError);
  });
});

describe('parseJsonKeepingIds', () => {
  it.each([
    [`{"id":${BIG_ID}}`, { id: BIG_ID }],
    [`[-${BIG_ID},9007199254740991,1.5,2e3,-7]`, [`-${BIG_ID}`, 9007199254740991, 1.5, 2000, -7]],
    [`{"s":"a \\"${BIG_ID}\\" b","n":${BIG_ID}}`, { s: `a "${BIG_ID}" b`, n: BIG_ID }],
    ['{"s":"\\\\","n":12345678901234567890}', { s: '\\', n: '12345678901234567890' }],
  ])('parses %s', (text, expected) => {
    expect(parseJsonKeepingIds(text)).toEqual(expected);
  });
});
