import { describe, expect, it } from 'vitest';
import { durationSeconds, queryVariants, rankCandidates, scoreCandidate } from './match-text';
import { matchCover } from './cover-match';
import { findAcrossPlugins, matchOnPlugin } from './matching';
import type { LocalPluginHost, CallPluginMethodOptions, PluginDelegate } from './types';

describe('score', () => {
  it.each([
    ['same title, same artist, same length', { title: '海阔天空', artist: 'Beyond', duration: 326 }, 190],
    ['title without punctuation', { title: '海阔 天空!', artist: 'Beyond' }, 147],
    ['live version without the word in the query', { title: '海阔天空 (Live)', artist: 'Beyond' }, 65],
    ['bracket group only', { title: '海阔天空 (粤语版)', artist: 'Beyond' }, 130],
    ['other artist', { title: '海阔天空', artist: '信乐团' }, 75],
    ['one of two artists', { title: '海阔天空', artist: 'Beyond / 黄家驹' }, 145],
    ['length far off', { title: '海阔天空', artist: 'Beyond', duration: 400 }, 90],
    ['length a little off', { title: '海阔天空', artist: 'Beyond', duration: 334 }, 170],
    ['other song', { title: '光辉岁月', artist: 'Beyond' }, null],
  ])('%s', (_name, candidate, score) => {
    expect(scoreCandidate(candidate, '海阔天空', 'Beyond', 326)).toBe(score);
  });

  it('gives no artist bonus or penalty for a various-artists query', () => {
    expect(scoreCandidate({ title: 'a song', artist: 'x' }, 'a song', '群星', -1)).toBe(100);
  });

  it('ranks by score, keeps ties in order and drops what scores under 60', () => {
    const list = [
      { id: 'live', title: '海阔天空 (Live)', artist: '别人' },
      { id: 'b', title: '海阔天空', artist: 'Beyond' },
      { id: 'c', title: '海阔天空', artist: 'Beyond' },
      { id: 'loose', title: '海阔天空!', artist: 'Beyond' },
    ];
    expect(rankCandidates(list, '海阔天空', 'Beyond', -1).map((c) => c.id)).toEqual(['b', 'c', 'loose']);
  });

  it.each([
    [240, 240],
    [240000, 240],
    ['240', 240],
    ['0', 0],
    ['4:00', 240],
    ['1:02:03', 3723],
    ['soon', -1],
    [undefined, -1],
  ])('reads the duration %j as %d seconds', (value, seconds) => {
    expect(durationSeconds(value)).toBe(seconds);
  });
});

describe('query variants', () => {
  it('tries both halves of a title without artist', () => {
    expect(queryVariants({ title: '黄家驹 - 海阔天空' }).map((v) => [v.title, v.artist])).toEqual([
      ['黄家驹 - 海阔天空', ''],
      ['海阔天空', '黄家驹'],
      ['黄家驹', '海阔天空'],
    ]);
  });

  it('uses the file name of a local track and caps the list at 4', () => {
    const variants = queryVariants({ title: 'A - B', localPath: '/m/C - D.mp3' });
    expect(variants.map((v) => v.keyword)).toEqual(['A - B', 'B A', 'A B', 'D C']);
  });
});

const target: PluginDelegate = {
  hash: 't',
  platform: '乙',
  sourceHash: 't',
  path: '',
  supportedMethod: ['search'],
  supportedSearchType: ['music'],
};

function searching(data: unknown[]) {
  const asked: CallPluginMethodOptions[] = [];
  const call = async (options: CallPluginMethodOptions) => {
    asked.push(options);
    return { data };
  };
  return { call, asked };
}

describe('matching on one source', () => {
  const song = { title: '海阔天空', artist: 'Beyond', album: '乐与怒', duration: 326 };

  it('prefers a close match from the same album', async () => {
    const { call, asked } = searching([
      { id: 1, title: '海阔天空', artist: 'Beyond', album: '精选', duration: 325 },
      { id: 2, title: '海阔天空', artist: 'Beyond', album: '乐与怒', duration: 328 },
    ]);
    expect(await matchOnPlugin(song, target, 3000, call)).toMatchObject({ id: '2', platform: '乙' });
    expect(asked[0]).toMatchObject({ hash: 't', args: ['海阔天空 beyond', 1, 'music'], timeoutMs: 3000 });
  });

  it.each([
    ['a live take', { id: 1, title: '海阔天空 (Live)', artist: 'Beyond', duration: 326 }],
    ['another artist', { id: 1, title: '海阔天空', artist: '信乐团', duration: 326 }],
    ['a much longer take', { id: 1, title: '海阔天空', artist: 'Beyond', duration: 360 }],
    ['no id', { title: '海阔天空', artist: 'Beyond', duration: 326 }],
  ])('leaves out %s', async (_name, candidate) => {
    expect(await matchOnPlugin(song, target, 3000, searching([candidate]).call)).toBeNull();
  });

  it('does not search a source that cannot search music, or with no time left', async () => {
    const { call, asked } = searching([]);
    expect(await matchOnPlugin(song, { ...target, supportedSearchType: ['lyric'] }, 3000, call)).toBeNull();
    expect(await matchOnPlugin(song, target, 0, call)).toBeNull();
    expect(asked).toEqual([]);
  });
});

describe('matching across sources', () => {
  it('walks sources in order, skips its own and the local one, and tries the 2 best of each', async () => {
    const asked: string[] = [];
    const extracted: string[] = [];
    const results: Record<string, unknown[]> = {
      甲: [{ id: 'a', title: '海阔天空', artist: 'Beyond' }],
      丙: [
        { id: 'c1', title: '海阔天空', artist: 'Beyond' },
        { id: 'c2', title: '海阔天空', artist: 'Beyond' },
        { id: 'c3', title: '海阔天空', artist: 'Beyond' },
      ],
      丁: [{ id: 'd', title: '海阔天空', artist: 'Beyond' }],
    };
    const match = await findAcrossPlugins({
      musicItem: { platform: '甲', id: '1', title: '海阔天空', artist: 'Beyond' },
      plugins: [
        { platform: '本地' },
        { platform: '甲' },
        { platform: '乙' },
        { platform: '丙' },
        { platform: '丁' },
      ],
      searchType: 'lyric',
      callPluginMethod: async (options) => {
        asked.push(String(options.platform));
        if (options.platform === '乙') throw new Error('offline');
        return { data: results[String(options.platform)] };
      },
      extract: (candidate) => {
        extracted.push(String(candidate.id));
        return candidate.id === 'd' ? 'lyric of d' : null;
      },
    });
    expect(match).toMatchObject({ result: 'lyric of d', platform: '丁', candidate: { id: 'd' } });
    expect(asked).toEqual(['乙', '丙', '丁']);
    expect(extracted).toEqual(['c1', 'c2', 'd']);
  });
});

describe('cover matching', () => {
  function host(fields: Partial<LocalPluginHost> = {}) {
    const saved: string[] = [];
    const asked: string[] = [];
    const coverHost: LocalPluginHost = {
      callPluginMethod: async (options) => {
        asked.push(`${options.platform}:${options.method}`);
        if (options.method === 'search') {
          return {
            data:
              options.platform === '乙'
                ? [{ id: '1', title: '海阔天空', artist: 'Beyond', artwork: '  ' }]
                : [{ id: '2', title: '海阔天空', artist: 'Beyond', artwork: ' https://c/2.jpg ' }],
          };
        }
        return { artwork: '' };
      },
      listMusicSearchPlugins: () => [{ platform: '乙' }, { platform: '丙' }],
      isAutoMatchCoverEnabled: async () => true,
      getMatchedArtwork: async () => null,
      saveMatchedArtwork: async (_platform, _id, address) => void saved.push(address),
      ...fields,
    };
    return { coverHost, saved, asked };
  }
  const track = { platform: '本地', id: 'x', title: '海阔天空', artist: 'Beyond' };

  it('asks a candidate without a cover for its details, moves on, and remembers what it finds', async () => {
    const { coverHost, saved, asked } = host();
    expect(await matchCover(track, coverHost)).toBe('https://c/2.jpg');
    expect(asked).toEqual(['乙:search', '乙:getMusicInfo', '丙:search']);
    expect(saved).toEqual(['https://c/2.jpg']);
  });

  it('serves a remembered cover and does not search when matching is off', async () => {
    const remembered = host({ getMatchedArtwork: async () => 'https://kept.jpg' });
    expect(await matchCover(track, remembered.coverHost)).toBe('https://kept.jpg');
    const off = host({ isAutoMatchCoverEnabled: async () => false });
    expect(await matchCover(track, off.coverHost)).toBeNull();
    expect([...remembered.asked, ...off.asked]).toEqual([]);
  });
});
