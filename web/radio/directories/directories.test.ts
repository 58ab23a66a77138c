import { beforeEach, describe, expect, it, vi } from 'vitest';

const requests: string[] = [];
let answer: (url: string) => unknown = () => [];

vi.mock('./request', () => ({
  requestRadioJson: vi.fn(async (url: string) => {
    requests.push(url);
    return { data: answer(url), canCache: true };
  }),
}));

const { loadDomesticDirectory, parseDomesticPage, resolveDomesticStreams } = await import('./domestic');
const { searchStations, resolveRadioStreams } = await import('./international');

beforeEach(() => {
  requests.length = 0;
  localStorage.clear();
});

const channel = (id: number, name: string, extra: Record<string, unknown> = {}) => ({
  id,
  name,
  source: 'QT',
  regionName: '广东',
  score: 5,
  ...extra,
});

describe('the domestic directory', () => {
  it('keeps only valid service channels and names their tags', () => {
    const page = parseDomesticPage({
      code: 200,
      data: {
        hasMore: false,
        list: [
          channel(1, ' 广东新闻台 '),
          channel(2, '动感音乐'),
          channel(3, '城市之声'),
          channel(4, 'Other source', { source: 'XM' }),
          channel(5, 'Network', { regionName: '网络台' }),
          channel(619, '内蒙古台', { regionName: undefined }),
          channel(0, 'Zero id'),
        ],
      },
    });
    expect(page.stations.map((s) => [s.id, s.title, s.artist, s.radioBrowser.tags[0]])).toEqual([
      ['wyfm:1', '广东新闻台', '广东', 'news'],
      ['wyfm:2', '动感音乐', '广东', 'pop'],
      ['wyfm:3', '城市之声', '广东', 'mixed'],
      ['wyfm:619', '内蒙古台', '内蒙古', 'mixed'],
    ]);
    expect(() => parseDomesticPage({ code: 500, data: {} })).toThrow('国内电台响应无效');
    expect(() => parseDomesticPage({ code: 200, data: { list: [] } })).toThrow('国内电台目录结构无效');
    expect(() =>
      parseDomesticPage({ code: 200, data: { hasMore: true, list: [channel(9, 'x', { score: 'a' })] } }),
    ).toThrow('国内电台目录缺少游标');
  });

  it('answers catalogue-only categories without asking the service', async () => {
    const bilingual = await loadDomesticDirectory('bilingual');
    expect(bilingual).toEqual([]);
    expect((await loadDomesticDirectory('network')).every((s) => s.artist === '网络台')).toBe(true);
    expect(requests).toEqual([]);
  });

  it('follows the cursor, merges after the catalogue and stops on a repeated cursor', async () => {
    answer = (url) => {
      const lastId = new URL(url).searchParams.get('lastId');
      return lastId === '0'
        ? { code: 200, data: { hasMore: true, list: [channel(11, '广东音乐之声'), channel(12, '珠江台')] } }
        : { code: 200, data: { hasMore: false, list: [channel(13, '第三台')] } };
    };
    const stations = await loadDomesticDirectory('music');
    expect(requests.map((u) => new URL(u).searchParams.get('lastId'))).toEqual(['0', '12']);
    // The catalogue's 广东音乐之声 comes first and the service's channel of the same name is dropped.
    expect(stations.filter((s) => s.title === '广东音乐之声').map((s) => s.id)).toEqual(['cn:gd-music']);
    expect(stations.map((s) => s.id)).toEqual(expect.arrayContaining(['wyfm:12', 'wyfm:13']));

    answer = () => ({ code: 200, data: { hasMore: true, list: [channel(12, 'again')] } });
    await expect(loadDomesticDirectory('news')).rejects.toThrow('国内电台目录游标重复');
  });

  it('turns a channel into its stream lines, the platform HLS line first', async () => {
    answer = () => ({
      code: 200,
      data: { id: 7, playUrl: 'https://ls.qingting.fm/live/1260/64k.mp3', thirdChannelId: 1260 },
    });
    const lines = await resolveDomesticStreams('wyfm:7');
    expect(lines.map((l) => [new URL(l.url).host, l.isHls])).toEqual([
      ['lhttp.qingting.fm', true],
      ['ls.qingting.fm', false],
      ['lhttp.qtfm.cn', false],
    ]);
    answer = () => ({ code: 200, data: { id: 7, playUrl: 'http://127.0.0.1/live.mp3' } });
    await expect(resolveDomesticStreams('wyfm:7')).rejects.toThrow('国内电台地址无效');
    await expect(resolveDomesticStreams('wyfm:07')).rejects.toThrow('未知国内电台');
  });
});

describe('the international directory', () => {
  const entry = (n: number) => ({
    stationuuid: `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`,
    name: `S${n}`,
    lastcheckok: 1,
    url_resolved: `https://s${n}.example/live.mp3`,
  });

  it.each([
    [7960, 40, 8000],
    [7980, 40, null],
    [0, 39, null],
  ])('a search from offset %i with %i answers has the next offset %s', async (offset, count, next) => {
    answer = () => Array.from({ length: count }, (_, i) => entry(offset + i + 1));
    const page = await searchStations({ query: `q${offset}-${count}` }, offset);
    expect(page.nextOffset).toBe(next);
    expect(page.data).toHaveLength(count);
  });

  it('refuses an offset past the last page and serves a listed station’s lines from memory', async () => {
    await expect(searchStations({}, 8001)).rejects.toThrow('Invalid station offset');
    answer = () => [entry(901), { ...entry(902), url_resolved: 'http://192.168.1.10/x.mp3' }];
    await searchStations({ query: 'memory' }, 0);
    requests.length = 0;
    expect(await resolveRadioStreams(entry(901).stationuuid)).toEqual([
      { url: 'https://s901.example/live.mp3', isHls: false },
    ]);
    expect(requests).toEqual([]);
    await expect(resolveRadioStreams('not-a-uuid')).rejects.toThrow('Invalid station ID');
  });
});
