// Answers below are synthetic, written from the documented field lists of each request.
import { describe, expect, it } from 'vitest';
import { fakeHttp, respond } from './fake-http';
import { MIGU_HOSTS } from './migu-hosts';
import { createMiguAdapter } from './migu';

const P = 'src-mg';
const MOBILE_UA = 'Mozilla/5.0 (Linux; Android 13) AppleWebKit/537.36 Chrome/120 Mobile Safari/537.36';

describe('Migu', () => {
  it('searches with the mobile user agent and picks the middle-size image', async () => {
    const fake = fakeHttp({
      'pd.musicapp.migu.cn/MIGUM2.0/v1.0/content/search_all.do': {
        songResultData: {
          totalCount: '2',
          result: [
            {
              id: '1',
              copyrightId: '6005',
              contentId: '600902000009',
              name: '歌',
              singers: [{ name: '甲' }],
              albums: [{ name: '专辑' }],
              imgItems: [
                { imgSizeType: '01', img: 'https://i/s.jpg' },
                { imgSizeType: '02', img: 'https://i/m.jpg' },
              ],
              lyricUrl: 'https://l/1.lrc',
            },
          ],
        },
      },
    });
    const result = await createMiguAdapter(fake.http).search.music!('歌', 1, P);
    const { url, request } = fake.sent('pd.musicapp.migu.cn/MIGUM2.0/v1.0/content/search_all.do');
    expect(request.headers).toEqual({ Referer: 'https://music.migu.cn/', 'User-Agent': MOBILE_UA });
    expect(JSON.parse(url.searchParams.get('searchSwitch')!)).toEqual({
      song: 1,
      album: 0,
      singer: 0,
      tagSong: 0,
      mvSong: 0,
      songlist: 0,
      bestShow: 1,
    });
    expect(result).toEqual({
      isEnd: true,
      data: [
        expect.objectContaining({
          id: '6005',
          songmid: '6005',
          songId: '1',
          contentId: '600902000009',
          artwork: 'https://i/m.jpg',
          lrc: 'https://l/1.lrc',
          album: '专辑',
        }),
      ],
    });
  });

  it('fetches the lyric from the item address', async () => {
    const fake = fakeHttp({ 'l/1.lrc': '[00:01.00]你&#22909;' });
    expect(await createMiguAdapter(fake.http).getLyric!({ lrc: 'https://l/1.lrc' })).toEqual({
      rawLrc: '[00:01.00]你好',
      lrc: 'https://l/1.lrc',
    });
    expect(await createMiguAdapter(fake.http).getLyric!({})).toBeNull();
  });

  const hosts = { ...MIGU_HOSTS, listenUserId: 'test-user' };

  it.each([
    ['low', 'LQ'],
    ['high', 'HQ'],
    ['super', 'SQ'],
    ['standard', 'PQ'],
    ['flac24bit', 'SQ'],
    ['320k', 'PQ'],
  ])(
    'resolves quality %s with tone %s from the redirect target, without following it',
    async (quality, tone) => {
      const fake = fakeHttp({
        'app.pd.nf.migu.cn/MIGUM2.0/v1.0/content/sub/listenSong.do': respond(302, '', {
          location: 'https://audio.test/a.mp3',
        }),
      });
      const resolved = await createMiguAdapter(fake.http, hosts).resolveMediaSource!(
        'mg',
        { id: 'abcdefghij12345678' },
        quality,
      );
      const { url, request } = fake.sent('app.pd.nf.migu.cn/MIGUM2.0/v1.0/content/sub/listenSong.do');
      expect(request.followRedirects).toBe(false);
      expect(Object.fromEntries(url.searchParams)).toMatchObject({
        contentId: 'abcdefghij12345678',
        copyrightId: '0',
        resourceType: '2',
        toneFlag: tone,
        userId: 'test-user',
      });
      expect(resolved).toEqual({
        url: 'https://audio.test/a.mp3',
        headers: { Referer: 'https://music.migu.cn/', 'User-Agent': MOBILE_UA },
        quality,
      });
    },
  );

  it.each([
    ['no content id', hosts, { id: 'short' }],
    ['no account id to send', MIGU_HOSTS, { contentId: '600902000009' }],
  ])('steps aside with %s', async (_case, useHosts, info) => {
    const fake = fakeHttp({});
    expect(await createMiguAdapter(fake.http, useHosts).resolveMediaSource!('mg', info, 'high')).toBeNull();
    expect(fake.requests).toEqual([]);
  });

  it('answers none when the answer carries no location', async () => {
    const fake = fakeHttp({
      'app.pd.nf.migu.cn/MIGUM2.0/v1.0/content/sub/listenSong.do': respond(200, '{}'),
    });
    expect(
      await createMiguAdapter(fake.http, hosts).resolveMediaSource!('mg', { contentId: 'c' }, 'low'),
    ).toBeNull();
  });
});
