// Answers below are synthetic, written from the documented field lists of each request.
import { Buffer } from 'buffer';
import { describe, expect, it } from 'vitest';
import { fakeHttp } from './fake-http';
import { createKugouAdapter, kugouMusicItem } from './kugou';

const P = 'src-kg';

describe('Kugou items', () => {
  it.each([
    [
      { hash: 'H1', songname: '歌', singername: '甲', duration: 200 },
      { id: 'H1', hash: 'H1', title: '歌', artist: '甲', duration: 200 },
    ],
    [
      { HASH: 'H2', filename: '乙 - 晴天 - Live' },
      { id: 'H2', title: '晴天 - Live', artist: '乙' },
    ],
    [
      { audio_id: 5, audio_name: 'a', authors: [{ author_name: '丙' }, { author_name: '' }] },
      { id: '5', title: 'a', artist: '丙' },
    ],
    [
      { hash: 'H3', filename: '无分隔', authors: [] },
      { title: '无分隔', artist: '未知歌手' },
    ],
    [{ hash: 'H4', songname: 's' }, { artist: '未知歌手' }],
    [
      { hash: 'H5', trans_param: { union_cover: 'https://i/{size}/c.jpg' }, timelength: 215000 },
      { artwork: 'https://i/300/c.jpg', duration: 215 },
    ],
  ])('maps %j', (song, expected) => {
    expect(kugouMusicItem(song, P)).toMatchObject({ platform: P, ...expected });
  });
});

describe('Kugou requests', () => {
  it('searches with the user agent only and ends at the total', async () => {
    const fake = fakeHttp({
      'mobilecdn.kugou.com/api/v3/search/song': {
        data: { total: 60, info: Array.from({ length: 30 }, (_, i) => ({ hash: `h${i}`, songname: 's' })) },
      },
    });
    const result = await createKugouAdapter(fake.http).search.lyric!('晴天', 2, P);
    const { url, request } = fake.sent('mobilecdn.kugou.com/api/v3/search/song');
    expect(Object.fromEntries(url.searchParams)).toEqual({
      format: 'json',
      keyword: '晴天',
      page: '2',
      pagesize: '30',
      showtype: '1',
    });
    expect(request.headers).toEqual({ 'User-Agent': 'Mozilla/5.0' });
    expect([result.data.length, result.isEnd]).toEqual([30, true]);
  });

  it('finds a lyric candidate, then downloads and decodes it', async () => {
    const fake = fakeHttp({
      'lyrics.kugou.com/search': { candidates: [{ id: '77', accesskey: 'K' }] },
      'lyrics.kugou.com/download': { content: Buffer.from('[00:01.00]晴天&amp;雨').toString('base64') },
    });
    const lyric = await createKugouAdapter(fake.http).getLyric!({
      hash: 'H',
      name: '晴天',
      singer: '周杰伦',
      duration: 269,
    });
    expect(lyric).toEqual({ rawLrc: '[00:01.00]晴天&雨' });
    expect(Object.fromEntries(fake.sent('lyrics.kugou.com/search').url.searchParams)).toEqual({
      ver: '1',
      man: 'yes',
      client: 'pc',
      keyword: '晴天 周杰伦',
      duration: '269000',
      hash: 'H',
    });
    expect(Object.fromEntries(fake.sent('lyrics.kugou.com/download').url.searchParams)).toMatchObject({
      id: '77',
      accesskey: 'K',
      fmt: 'lrc',
    });
  });

  it('answers no lyric without a hash or without a candidate key', async () => {
    const fake = fakeHttp({ 'lyrics.kugou.com/search': { candidates: [{ id: '77' }] } });
    const adapter = createKugouAdapter(fake.http);
    expect(await adapter.getLyric!({ name: '晴天' })).toBeNull();
    expect(fake.requests).toHaveLength(0);
    expect(await adapter.getLyric!({ hash: 'H', name: '晴天' })).toBeNull();
  });

  it('pins hot tags and keys tags by their special tag id', async () => {
    const fake = fakeHttp({
      'mobilecdn.kugou.com/api/v3/tag/list': {
        data: {
          info: [
            {
              name: '主题',
              children: [{ special_tag_id: 11, name: '夜', is_hot: 1 }, { id: 12, name: '雨' }, { id: 13 }],
            },
          ],
        },
      },
    });
    expect(await createKugouAdapter(fake.http).getRecommendSheetTags!(P)).toEqual({
      pinned: [{ id: '11', platform: '', title: '夜' }],
      data: [
        {
          title: '主题',
          data: [
            { id: '11', platform: '', title: '夜' },
            { id: '12', platform: '', title: '雨' },
          ],
        },
      ],
    });
  });
});

describe('Kugou sheet import', () => {
  it('reads a collection from the data array of its page, counting brackets outside strings', async () => {
    const page = `<script>var a = [1];\nvar  data =  [{"hash":"A","filename":"甲 - 歌[1]\\"]"},{"hash":"B","songname":"b"}];\nvar other = [];</script>`;
    const fake = fakeHttp({
      'www.kugou.com/yy/special/single/collection_3_99_1_0.html': page,
      'www.kugou.com/songlist/gcid_x/': '',
    });
    const items = await createKugouAdapter(fake.http).importMusicSheet!(
      '看看 https://www.kugou.com/songlist/gcid_x/?global_collection_id=collection_3_99_1_0',
      P,
    );
    expect(items.map((item) => [item.id, item.title])).toEqual([
      ['A', '歌[1]"]'],
      ['B', 'b'],
    ]);
  });

  it('answers nothing when the collection page holds no readable array', async () => {
    const fake = fakeHttp({
      'www.kugou.com/yy/special/single/collection_1.html': 'var data = [{"broken": ]',
    });
    expect(await createKugouAdapter(fake.http).importMusicSheet!('collection_1', P)).toEqual([]);
  });

  it('reads a special by pages of 200 until the total is reached', async () => {
    const fake = fakeHttp({
      'mobilecdn.kugou.com/api/v3/special/song': (_r: unknown, url: URL) => {
        const page = Number(url.searchParams.get('page'));
        const count = page < 2 ? 200 : 50;
        return {
          data: { total: 250, info: Array.from({ length: count }, (_, i) => ({ hash: `${page}-${i}` })) },
        };
      },
    });
    const items = await createKugouAdapter(fake.http).importMusicSheet!('546903', P);
    expect(items).toHaveLength(250);
    expect(fake.requests.map((r) => new URL(r.url).searchParams.get('pagesize'))).toEqual(['200', '200']);
    expect(fake.sent('mobilecdn.kugou.com/api/v3/special/song').url.protocol).toBe('https:');
  });

  it('stops after 20 pages when the total never arrives', async () => {
    const fake = fakeHttp({
      'mobilecdn.kugou.com/api/v3/special/song': { data: { total: 999999, info: [{ hash: 'x' }] } },
    });
    expect(await createKugouAdapter(fake.http).importMusicSheet!('546903', P)).toHaveLength(20);
  });
});
