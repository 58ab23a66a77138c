import { describe, expect, it } from 'vitest';
import { resolveLyric, type AssociatedLyric, type LyricContext } from './lyric';
import type { CallPluginMethodOptions } from './types';

interface World {
  files?: Record<string, string>;
  associated?: AssociatedLyric;
  download?: string;
  lyrics?: Record<string, unknown>;
  remote?: Record<string, string>;
  /** What the window's own fetch would get. */
  direct?: Record<string, string>;
  searches?: Record<string, unknown[]>;
  autoMatch?: boolean;
}

function context(world: World) {
  const stored: Record<string, unknown>[] = [];
  const asked: string[] = [];
  const read: string[] = [];
  const fetched: string[] = [];
  const files = world.files ?? {};
  const ctx: LyricContext = {
    callPluginMethod: async (options: CallPluginMethodOptions) => {
      const item = options.args?.[0] as { id?: string };
      asked.push(`${options.platform}:${options.method}`);
      if (options.method === 'search') return { data: world.searches?.[String(options.platform)] ?? [] };
      const answer = world.lyrics?.[`${options.platform}/${item?.id}`];
      if (answer instanceof Error) throw answer;
      return answer ?? null;
    },
    getDownloadData: () => (world.download ? { path: world.download } : null),
    getAssociatedLyric: () => world.associated ?? null,
    setMeta: (_platform, _id, patch) => void stored.push(patch),
    getRawMusicItem: () => null,
    listLyricSearchPlugins: () => [{ platform: '乙' }, { platform: '丙' }],
    isAutoMatchEnabled: () => world.autoMatch ?? true,
    fileExists: async (path) => path in files,
    readTextFile: async (path) => {
      read.push(path);
      return files[path] ?? null;
    },
    httpGetText: async (url) => {
      const text = world.remote?.[url];
      if (text === undefined) throw new Error('network');
      // The host's refusal is its bare code, as the bridge delivers it.
      if (text.startsWith('refused:')) throw text.slice('refused:'.length);
      return text;
    },
    fetchText: async (url) => {
      fetched.push(url);
      return world.direct?.[url] ?? null;
    },
  };
  return { ctx, stored, asked, read, fetched };
}

const track = { platform: '甲', id: '1', title: '海阔天空', artist: 'Beyond' };

describe('lyric chain', () => {
  it('uses a stored lyric before asking any source', async () => {
    const { ctx, asked } = context({ associated: { rawLrc: '[00:01]stored', translation: 't' } });
    expect(await resolveLyric({ musicItem: track }, ctx)).toEqual({
      rawLrc: '[00:01]stored',
      translation: 't',
    });
    expect(asked).toEqual([]);
  });

  it('asks the item a stored association names, and stores what it gives', async () => {
    const other = { platform: '乙', id: '9' };
    const { ctx, stored } = context({
      associated: { musicItem: other },
      lyrics: { '乙/9': { rawLrc: 'linked' } },
    });
    expect(await resolveLyric({ musicItem: track }, ctx)).toEqual({ rawLrc: 'linked' });
    expect(stored).toEqual([{ associatedLyric: { musicItem: other, rawLrc: 'linked' } }]);
  });

  it('goes on when the association names the track itself', async () => {
    const { ctx } = context({ associated: { musicItem: { platform: '甲', id: '1' } } });
    expect(await resolveLyric({ musicItem: { ...track, rawLrc: 'own', lrc: 'x' } }, ctx)).toEqual({
      rawLrc: 'own',
      lrc: 'x',
    });
  });

  it('reads a lyric file beside a downloaded copy, skipping an empty one', async () => {
    const { ctx, asked } = context({
      download: '/music/海阔天空.mp3',
      files: {
        '/music/海阔天空.lrc': '',
        '/music/海阔天空.txt': 'from txt',
        '/music/海阔天空-tr.txt': 'translated',
      },
    });
    expect(await resolveLyric({ musicItem: track }, ctx)).toEqual({
      rawLrc: 'from txt',
      translation: 'translated',
      lrc: '/music/海阔天空.txt',
    });
    expect(asked).toEqual([]);
  });

  it('never reads a path an outside item carries, but does for the local source', async () => {
    const files = { '/etc/secret.lrc': 'secret' };
    const outside = context({ files });
    await resolveLyric({ musicItem: { ...track, localPath: '/etc/secret.mp3' } }, outside.ctx);
    expect(outside.read).toEqual([]);

    const local = context({ files });
    const own = await resolveLyric(
      { musicItem: { platform: '本地', id: 'x', localPath: '/etc/secret.mp3' } },
      local.ctx,
    );
    expect(own?.rawLrc).toBe('secret');
  });

  it.each([
    ['lyric and translation', { rawLrc: 'l', translation: 't' }, { rawLrc: 'l', translation: 't' }],
    ['only a translation', { translation: 't' }, { rawLrc: 't' }],
  ])("takes %s from the track's own source", async (_name, answer, result) => {
    const { ctx } = context({ lyrics: { '甲/1': answer } });
    expect(await resolveLyric({ musicItem: track }, ctx)).toEqual(result);
  });

  it('fetches the lyric address the source gives', async () => {
    const { ctx } = context({
      lyrics: { '甲/1': { lrc: 'https://l/1.lrc' } },
      remote: { 'https://l/1.lrc': '[00:02]remote' },
    });
    expect(await resolveLyric({ musicItem: track }, ctx)).toEqual({
      rawLrc: '[00:02]remote',
      lrc: 'https://l/1.lrc',
    });
  });

  // The window's own fetch holds no address rule: it is tried only where the host did not refuse.
  it.each([
    ['a network failure', 'https://l/gone.lrc', '[00:03]direct'],
    ['an address scripts may not reach', 'https://l/private.lrc', undefined],
  ])(
    'after %s of the host, falls back to the window fetch only where allowed',
    async (_name, lrc, rawLrc) => {
      const { ctx, fetched } = context({
        lyrics: { '甲/1': { lrc }, '丙/5': { rawLrc: 'matched' } },
        remote: { 'https://l/private.lrc': 'refused:private-address' },
        direct: { [lrc]: '[00:03]direct' },
        autoMatch: false,
      });
      const result = await resolveLyric({ musicItem: track }, ctx);
      expect(result?.rawLrc).toBe(rawLrc);
      expect(fetched).toEqual(rawLrc ? [lrc] : []);
    },
  );

  it('matches on the lyric sources last, and remembers the match', async () => {
    const candidate = { id: '5', title: '海阔天空', artist: 'Beyond', platform: '丙' };
    const { ctx, stored, asked } = context({
      lyrics: { '甲/1': new Error('broken'), '丙/5': { rawLrc: 'matched' } },
      searches: { 丙: [candidate] },
    });
    expect(await resolveLyric({ musicItem: track }, ctx)).toEqual({ rawLrc: 'matched' });
    expect(asked).toEqual(['甲:getLyric', '乙:search', '丙:search', '丙:getLyric']);
    expect(stored).toEqual([{ associatedLyric: { musicItem: candidate, rawLrc: 'matched' } }]);
  });

  it('does not match when automatic matching is off', async () => {
    const { ctx, asked } = context({ autoMatch: false, searches: { 乙: [{ id: '2', title: '海阔天空' }] } });
    expect(await resolveLyric({ musicItem: track }, ctx)).toBeNull();
    expect(asked).toEqual(['甲:getLyric']);
  });
});
