import { describe, expect, it, vi } from 'vitest';
import { importTrackId } from '@infra/local-music';
import { createLocalPlugin, type LocalPluginOptions } from './local-plugin';
import type { CallPluginMethodOptions, LocalPluginHost } from './types';

const asset = (path: string) => 'asset://localhost/' + encodeURIComponent(path);

// Answers host commands from a table; a missing command fails like an unknown one.
function fakeInvoke(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const invoke = async <T>(command: string, args: Record<string, unknown>): Promise<T> => {
    calls.push([command, args]);
    const answer = answers[command];
    if (!answer) throw `Command ${command} not found`;
    return (await answer(args)) as T;
  };
  return { invoke, calls };
}

type Find = NonNullable<LocalPluginOptions['findAcrossPlugins']>;

function matcherHost(overrides: Partial<LocalPluginHost> = {}, find?: Find) {
  const saved: Array<[string, string, string]> = [];
  const host: LocalPluginHost = {
    callPluginMethod: vi.fn(async (call: CallPluginMethodOptions) =>
      call.method === 'getMusicInfo' ? { artwork: ' https://img/from-info.jpg ' } : null,
    ),
    listMusicSearchPlugins: () => [{ platform: 'qq' }],
    isAutoMatchCoverEnabled: async () => true,
    getMatchedArtwork: async () => null,
    saveMatchedArtwork: async (platform, id, url) => {
      saved.push([platform, id, url]);
    },
    ...overrides,
  };
  return { host, saved, find: vi.fn(find ?? (async () => null)) };
}

// A local source started by the plugin manager with the given host.
function started(
  invoke: LocalPluginOptions['invoke'],
  matcher: ReturnType<typeof matcherHost>,
  now?: () => number,
) {
  const plugin = createLocalPlugin({ invoke, now, findAcrossPlugins: matcher.find as unknown as Find });
  plugin.setHost(matcher.host);
  return plugin;
}

describe('playing and lyrics', () => {
  it('plays the file of the item through the asset address', async () => {
    const plugin = createLocalPlugin({ invoke: fakeInvoke({}).invoke });
    expect(await plugin.getMediaSource({ localPath: '/m/歌.mp3' })).toEqual({ url: asset('/m/歌.mp3') });
    expect(await plugin.getMediaSource({ url: 'file:///m/a%20b.flac' })).toEqual({
      url: asset('/m/a b.flac'),
    });
    expect(await plugin.getMediaSource({ url: 'https://x/a.mp3' })).toBeNull();
    expect(await plugin.getMediaSource({})).toBeNull();
  });

  it('gives the carried lyric, else the embedded one, else nothing', async () => {
    const lyrics: Record<string, unknown> = {
      '/m/a.mp3': '[00:01]a',
      '/m/blank.mp3': '  \n',
      '/m/none.mp3': null,
    };
    const { invoke } = fakeInvoke({
      local_read_lyric: ({ filePath }) => {
        if (filePath === '/m/bad.mp3') throw 'unsupported or damaged audio file';
        return lyrics[filePath as string];
      },
    });
    const plugin = createLocalPlugin({ invoke });
    expect(await plugin.getLyric({ rawLrc: '[00:00]own', localPath: '/m/a.mp3' })).toEqual({
      rawLrc: '[00:00]own',
    });
    expect(await plugin.getLyric({ localPath: '/m/a.mp3' })).toEqual({ rawLrc: '[00:01]a' });
    for (const path of ['/m/blank.mp3', '/m/none.mp3', '/m/bad.mp3'])
      expect(await plugin.getLyric({ localPath: path })).toBeNull();
    expect(await plugin.getLyric({ title: 'no path' })).toBeNull();
  });
});

describe('imports', () => {
  it('makes an item of a file with the import id and the unknown artist and album', async () => {
    const plugin = createLocalPlugin({ invoke: fakeInvoke({}).invoke });
    expect(await plugin.importMusicItem('/m/夜曲.flac')).toEqual({
      id: importTrackId('/m/夜曲.flac'),
      platform: '本地',
      title: '夜曲',
      artist: '未知作者',
      album: '未知专辑',
      duration: null,
      url: 'file:///m/%E5%A4%9C%E6%9B%B2.flac',
      localPath: '/m/夜曲.flac',
    });
  });

  it('imports the audio files of a folder, not its other files, and nothing on failure', async () => {
    const { invoke } = fakeInvoke({
      fs_read_dir: ({ path }) => {
        if (path === '/gone') throw 'No such file or directory (os error 2)';
        return ['b.MP3', 'cover.jpg', 'mp3', 'a.tar.flac', 'notes.txt', 'c.opus'];
      },
    });
    const plugin = createLocalPlugin({ invoke });
    const items = await plugin.importMusicSheet('/m');
    expect(items.map((item) => item.localPath)).toEqual(['/m/b.MP3', '/m/a.tar.flac', '/m/c.opus']);
    expect(await plugin.importMusicSheet('/gone')).toEqual([]);
  });
});

describe('covers', () => {
  it('prefers the embedded cover, then a picture beside the file', async () => {
    const present = new Set(['/m/b.png', '/m/Folder.webp']);
    const { invoke, calls } = fakeInvoke({
      local_export_cover: ({ filePath }) => (filePath === '/m/a.mp3' ? '/cache/covers/x-a.mp3.jpg' : null),
      fs_is_file: ({ path }) => present.has(path as string),
    });
    const plugin = createLocalPlugin({ invoke });
    expect(await plugin.getMusicInfo({ localPath: '/m/a.mp3' })).toEqual({
      artwork: asset('/cache/covers/x-a.mp3.jpg'),
    });
    expect(await plugin.getMusicInfo({ localPath: '/m/b.mp3' })).toEqual({ artwork: asset('/m/b.png') });
    expect(await plugin.getMusicInfo({ localPath: '/m/c.mp3' })).toEqual({
      artwork: asset('/m/Folder.webp'),
    });
    const tried = calls.filter(([name]) => name === 'fs_is_file').map(([, args]) => args.path);
    expect(tried.slice(0, 3)).toEqual(['/m/b.jpg', '/m/b.jpeg', '/m/b.png']);
    expect(await plugin.getMusicInfo({ localPath: '/m/a.mp3', artwork: 'https://own' })).toBeNull();
  });

  it('uses a stored match, and matches across sources only when allowed', async () => {
    const { invoke } = fakeInvoke({ local_export_cover: () => null, fs_is_file: () => false });
    const stored = matcherHost({ getMatchedArtwork: async () => 'https://img/stored.jpg' });
    const item = { platform: '本地', id: 'abc', title: '夜曲', localPath: '/m/a.mp3' };
    expect(await started(invoke, stored).getMusicInfo(item)).toEqual({
      artwork: 'https://img/stored.jpg',
    });

    const off = matcherHost({ isAutoMatchCoverEnabled: async () => false });
    expect(await started(invoke, off).getMusicInfo(item)).toBeNull();
    expect(off.find).not.toHaveBeenCalled();
    expect(await createLocalPlugin({ invoke }).getMusicInfo(item)).toBeNull();
  });

  it('saves a match, asking the candidate source when the candidate has no cover', async () => {
    const { invoke } = fakeInvoke({ local_export_cover: () => null, fs_is_file: () => false });
    const matcher = matcherHost({}, (async (options: Parameters<Find>[0]) => {
      expect(options).toMatchObject({
        searchType: 'music',
        excludeOwnPlatform: true,
        plugins: [{ platform: 'qq' }],
      });
      const candidate = { platform: 'qq', id: '9', artwork: '  ' };
      const result = await options.extract(candidate, 'qq');
      return result ? { result, candidate, platform: 'qq' } : null;
    }) as Find);
    const { host, saved } = matcher;
    const plugin = started(invoke, matcher);
    expect(await plugin.getMusicInfo({ id: 'abc', title: '夜曲' })).toEqual({
      artwork: 'https://img/from-info.jpg',
    });
    expect(host.callPluginMethod).toHaveBeenCalledWith({
      platform: 'qq',
      method: 'getMusicInfo',
      args: [{ platform: 'qq', id: '9', artwork: '  ' }],
    });
    expect(saved).toEqual([['本地', 'abc', 'https://img/from-info.jpg']]);
  });

  it('does not search again for a cover it missed less than 5 minutes ago', async () => {
    const { invoke } = fakeInvoke({ local_export_cover: () => null, fs_is_file: () => false });
    const matcher = matcherHost();
    let clock = 0;
    const plugin = started(invoke, matcher, () => clock);
    const item = { platform: '本地', id: 'abc', localPath: '/m/a.mp3' };
    expect(await plugin.getMusicInfo(item)).toBeNull();
    clock = 299_999;
    expect(await plugin.getMusicInfo(item)).toBeNull();
    expect(matcher.find).toHaveBeenCalledTimes(1);
    clock = 300_000;
    await plugin.getMusicInfo(item);
    expect(matcher.find).toHaveBeenCalledTimes(2);
  });

  it('forgets the oldest miss beyond 128 tracks', async () => {
    const { invoke } = fakeInvoke({});
    const matcher = matcherHost();
    const plugin = started(invoke, matcher, () => 0);
    for (let i = 0; i <= 128; i++) await plugin.getMusicInfo({ id: `t${i}` });
    expect(matcher.find).toHaveBeenCalledTimes(129);
    await plugin.getMusicInfo({ id: 't1' });
    expect(matcher.find).toHaveBeenCalledTimes(129);
    await plugin.getMusicInfo({ id: 't0' });
    expect(matcher.find).toHaveBeenCalledTimes(130);
  });
});
