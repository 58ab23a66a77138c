import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DownloadManager, type DownloadManagerDeps, type TaskDocument } from './manager';
import { buildFileName, extensionForContentType, isProtectedAddress, looksLikeAudio } from './names';
import type { DownloadTask, DownloadTaskEvent, MediaSourceLike } from './types';

// Waits on work that runs slower on a loaded machine: the deadline covers a slow one.
const LOAD_WAIT = { timeout: 30_000 };

const MP3 = [0x49, 0x44, 0x33, 4, 0, 0, 0, 0];
const HTML = Array.from(new TextEncoder().encode('<html><body>denied</body></html>'));

type HostDownload = (args: Record<string, unknown>) => Promise<unknown>;

// A host with an in-memory disk: the download writes the partial file the test scripts.
function installHost(download: HostDownload) {
  const files = new Map<string, number[]>();
  const calls: Array<[string, Record<string, unknown>]> = [];
  let progress: ((payload: unknown) => void) | null = null;
  const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    const path = args.path as string;
    switch (name) {
      case 'download_file':
        return download(args);
      case 'download_cancel':
      case 'fs_mkdir':
      case 'write_audio_meta':
        return null;
      case 'fs_create_exclusive':
        if (files.has(path)) return false;
        files.set(path, []);
        return true;
      case 'fs_stat':
        return files.has(path)
          ? { kind: 'file', size: files.get(path)!.length }
          : { kind: 'missing', size: 0 };
      case 'fs_read_head':
        if (!files.has(path)) throw 'No such file or directory (os error 2)';
        return files.get(path)!.slice(0, args.length as number);
      case 'fs_remove':
        files.delete(path);
        return null;
      case 'fs_rename':
        files.set(args.dest as string, files.get(args.src as string)!);
        files.delete(args.src as string);
        return null;
      default:
        throw `Command ${name} not found`;
    }
  });
  window.__ULVO_SHELL__ = {
    invoke: invoke as never,
    listen: async (event: string, callback: (payload: unknown) => void) => {
      if (event === 'tauri-download-progress') progress = callback;
      return async () => {};
    },
    emit: async () => {},
    convertFileSrc: (p: string) => p,
    label: 'main',
  };
  return {
    files,
    calls: (name: string) => calls.filter(([n]) => n === name).map(([, args]) => args),
    progress: (payload: unknown) => progress?.(payload),
  };
}

const song = { platform: 'demo', id: 7, title: 'Song', artist: 'A', artwork: 'https://img.example/c.jpg' };

function setup(
  options: {
    config?: Record<string, unknown>;
    tasks?: DownloadTask[];
    source?: () => Promise<MediaSourceLike | null>;
    downloaded?: Set<string>;
    storedItem?: unknown;
  } = {},
) {
  const document: TaskDocument = { tasks: options.tasks ?? [] };
  const meta = new Map<string, Record<string, unknown>>();
  const downloaded = options.downloaded ?? new Set<string>();
  const sheetAdds: unknown[] = [];
  const getMediaSource = vi.fn(
    options.source ??
      (async () => ({ url: 'https://cdn.example/song.mp3', userAgent: 'UA/1', quality: 'standard' })),
  );
  let ids = 0;
  const deps: DownloadManagerDeps = {
    tasksFile: { load: async () => document, scheduleSave: () => {} },
    readConfig: async () => ({ 'download.filenameFormat': 'title-artist', ...options.config }),
    appPath: () => ({ defaultDownloadPath: '/music', userData: '/data' }),
    sheets: () => ({
      getRawMusicItem: async () => options.storedItem ?? null,
      addMusicToDownloaded: async (item: never) => {
        sheetAdds.push(item);
      },
      removeFromDownloaded: async () => {},
    }),
    meta: () => ({
      getDownloadData: async (platform, musicId) =>
        downloaded.has(`${platform}/${musicId}`) ? { path: '/music/x.mp3', quality: 'standard' } : null,
      setMeta: async (platform, musicId, patch) => {
        meta.set(`${platform}/${musicId}`, patch);
      },
      getAllDownloaded: async () => [],
    }),
    sources: () => ({
      getPluginByPlatform: async (platform: string) => (platform === 'demo' ? { hash: 'h1' } : undefined),
      getMediaSource,
      getLyric: async () => ({ rawLrc: '[00:01.00]line' }),
    }),
    newId: () => `task${++ids}`,
    sleep: async () => {},
  };
  const manager = new DownloadManager(deps);
  const events: DownloadTaskEvent[] = [];
  manager.onTaskEvent((event) => events.push(event));
  return { manager, document, meta, sheetAdds, getMediaSource, events };
}

function writes(
  host: ReturnType<typeof installHost>,
  bytes: number[],
  contentType: string | null = 'audio/mpeg',
) {
  return async (args: Record<string, unknown>) => {
    host.files.set(args.path as string, bytes);
    return { contentType, downloadedBytes: bytes.length, totalBytes: bytes.length };
  };
}

async function settle(events: DownloadTaskEvent[], type: string, count = 1) {
  await vi.waitFor(
    () => expect(events.filter((e) => e.type === type).length).toBeGreaterThanOrEqual(count),
    LOAD_WAIT,
  );
}

let host: ReturnType<typeof installHost>;
let download: HostDownload;

beforeEach(() => {
  download = async () => null;
  host = installHost((args) => download(args));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  delete window.__ULVO_SHELL__;
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('file names and content checks', () => {
  it.each([
    [{ title: 'Song', artist: '' }, 'artist-title', 'Unknown - Song'],
    [{ title: 'a/b: c?', artist: 'X' }, 'title-artist', 'a_b_ c_ - X'],
    [{ title: 'end. ', artist: 'tail..' }, 'title-artist', 'end.  - tail'],
    [{ title: 'x'.repeat(300), artist: 'A' }, 'title-artist', 'x'.repeat(170)],
    [{ title: 'bell\u0007\u0085', artist: 'A' }, 'title-artist', 'bell - A'],
  ])('names %j with %s', (item, format, expected) => {
    expect(buildFileName(item, format)).toBe(expected);
  });

  it('cuts a long CJK name on a character boundary within the byte budget', () => {
    const name = buildFileName({ title: '歌'.repeat(160), artist: 'A' }, 'title-artist');
    expect(new TextEncoder().encode(name).length).toBeLessThanOrEqual(221);
    expect(name).toBe('歌'.repeat(73));
  });

  it.each([
    ['audio/mp4; codecs=mp4a', '.m4a'],
    [' Audio/FLAC ', '.flac'],
    ['application/ogg', '.ogg'],
    [null, '.mp3'],
    ['text/html', '.mp3'],
  ])('maps %s to %s', (type, extension) => {
    expect(extensionForContentType(type)).toBe(extension);
  });

  it('refuses protected formats by address', () => {
    expect(isProtectedAddress('https://x/a.MFLAC?x=1')).toBe(true);
    expect(isProtectedAddress('https://x/a.mp3?f=a.ncm')).toBe(false);
  });

  it.each([
    [MP3, true],
    [[0xff, 0xfb, 0x90, 0x00], true],
    [Array.from(new TextEncoder().encode('RIFF\0\0\0\0WAVE')), true],
    [[0, 0, 0, 0x20, 0x66, 0x74, 0x79, 0x70], true],
    [HTML, false],
    [[0x49, 0x44, 0x33], false],
  ])('signature of %j is audio: %s', (bytes, audio) => {
    expect(looksLikeAudio(Uint8Array.from(bytes))).toBe(audio);
  });
});

describe('download queue', () => {
  it('downloads, files the track and writes its tag', async () => {
    download = writes(host, MP3);
    const { manager, events, sheetAdds, meta } = setup();
    const task = await manager.addTask({ musicItem: song });
    expect(task).toMatchObject({ status: 'pending', filePath: '/music/Song - A', quality: 'standard' });
    await settle(events, 'completed');

    const [call] = host.calls('download_file');
    expect(call).toMatchObject({
      taskId: 'task1',
      url: 'https://cdn.example/song.mp3',
      path: '/music/Song - A.task1.downloading',
      headers: { 'User-Agent': 'UA/1' },
      resume: true,
      generation: 0,
    });
    expect(events.map((e) => e.type)).toEqual(['added', 'status-changed', 'completed']);
    expect(events[2].task.filePath).toBe('/music/Song - A.mp3');
    expect(host.files.has('/music/Song - A.mp3')).toBe(true);
    expect(host.files.has('/music/Song - A.task1.downloading')).toBe(false);
    expect(sheetAdds).toEqual([song]);
    expect(meta.get('demo/7')).toEqual({
      downloadData: { path: '/music/Song - A.mp3', quality: 'standard' },
    });
    expect(await manager.getAllTasks()).toEqual([]);
    await vi.waitFor(
      () =>
        expect(host.calls('write_audio_meta')).toEqual([
          { filePath: '/music/Song - A.mp3', coverUrl: song.artwork, lyrics: '[00:01.00]line' },
        ]),
      LOAD_WAIT,
    );
  });

  it('downloads a slim item as the full item the sheets keep', async () => {
    download = writes(host, MP3);
    const full = { ...song, album: 'Album', lrc: 'https://lyric.example/7' };
    const slim = {
      platform: 'demo',
      id: '7',
      title: 'Song',
      artist: 'A',
      album: '',
      duration: null,
      artwork: null,
      $slim: true,
    };
    const { manager, events, sheetAdds, getMediaSource } = setup({ storedItem: full });
    await manager.addTask({ musicItem: slim });
    await settle(events, 'completed');
    expect(getMediaSource).toHaveBeenCalledWith(expect.objectContaining({ musicItem: full }));
    expect(sheetAdds).toEqual([full]);
    expect(JSON.parse(events.at(-1)!.task.musicItemRaw!)).toEqual(full);
  });

  it('never overwrites an existing file of the same name', async () => {
    download = writes(host, MP3, 'audio/mp4');
    host.files.set('/music/Song - A.m4a', [1]);
    const { manager, events } = setup();
    await manager.addTask({ musicItem: song });
    await settle(events, 'completed');
    expect(events.at(-1)!.task.filePath).toBe('/music/Song - A (1).m4a');
    expect(host.files.get('/music/Song - A.m4a')).toEqual([1]);
  });

  it('returns the unfinished task for the same track and refuses a downloaded one', async () => {
    download = () => new Promise(() => {});
    const { manager } = setup({ downloaded: new Set(['demo/9']) });
    const first = await manager.addTask({ musicItem: song });
    expect((await manager.addTask({ musicItem: song })).id).toBe(first.id);
    await expect(manager.addTask({ musicItem: { ...song, id: 9 } })).rejects.toThrow('该歌曲已下载');
  });

  it.each([
    ['an expired address', 'http-status:403', 2],
    ['a missing file', 'http-status:404', 1],
  ])('asks for a fresh address once only after %s', async (_case, failure, attempts) => {
    download = async () => Promise.reject(failure);
    const { manager, events, getMediaSource } = setup();
    await manager.addTask({ musicItem: song });
    await settle(events, 'error');
    expect(getMediaSource).toHaveBeenCalledTimes(attempts);
    expect(host.calls('download_file')).toHaveLength(attempts);
    expect((await manager.getAllTasks())[0]).toMatchObject({
      status: 'error',
      error: failure,
      expiredRetry: attempts > 1,
    });
  });

  it('drops a partial file that is not audio', async () => {
    download = writes(host, HTML, 'text/html');
    const { manager, events } = setup();
    await manager.addTask({ musicItem: song });
    await settle(events, 'error');
    expect(events.at(-1)!.task.error).toBe('下载内容不是有效音频（可能是加密格式或错误页）');
    expect(host.files.has('/music/Song - A.task1.downloading')).toBe(false);
    expect(host.calls('fs_create_exclusive')).toEqual([]);
  });

  it.each([
    [{}, async () => null, '无法获取歌曲源：插件未返回可用音源'],
    [{}, async () => ({ url: 'https://x/a.mflac?x=1' }), '音源返回加密格式，已拒绝下载'],
    [
      { 'download.whenQualityMissing': 'strict' },
      async () => ({ url: 'https://x/a.mp3', quality: 'low' }),
      '无法获取歌曲源：音质不可用：请求 standard，插件仅返回 low',
    ],
  ])('fails with a clear text (%j)', async (config, source, text) => {
    download = writes(host, MP3);
    const { manager, events } = setup({ config, source });
    await manager.addTask({ musicItem: song });
    await settle(events, 'error');
    expect(events.at(-1)!.task.error).toBe(text);
  });

  it('takes the quality the source delivers when falling back is allowed', async () => {
    download = writes(host, MP3);
    const { manager, events } = setup({ source: async () => ({ url: 'https://x/a.mp3', quality: 'high' }) });
    await manager.addTask({ musicItem: song, quality: 'super' });
    await settle(events, 'completed');
    expect(events.at(-1)!.task.quality).toBe('high');
  });

  it('names the missing plugin', async () => {
    const { manager, events } = setup();
    await manager.addTask({ musicItem: { ...song, platform: 'other' } });
    await settle(events, 'error');
    expect(events.at(-1)!.task.error).toBe('无法获取歌曲源：未找到平台插件：other');
  });

  it('pauses a running download and resumes it as a newer run', async () => {
    const pending: Array<(reason: unknown) => void> = [];
    download = (args) =>
      args.generation === 0 ? new Promise((_, reject) => pending.push(reject)) : writes(host, MP3)(args);
    const { manager, events } = setup();
    const task = await manager.addTask({ musicItem: song });
    await vi.waitFor(() => expect(pending).toHaveLength(1), LOAD_WAIT);

    const pausing = manager.pauseTask(task.id);
    await vi.waitFor(
      () => expect(host.calls('download_cancel')).toEqual([{ taskId: task.id, generation: 0 }]),
      LOAD_WAIT,
    );
    pending[0]('cancelled');
    await pausing;
    expect((await manager.getAllTasks())[0]).toMatchObject({ status: 'paused', error: null });

    await manager.resumeTask(task.id);
    await settle(events, 'completed');
    expect(host.calls('download_file').map((c) => c.generation)).toEqual([0, 1]);
  });

  it('runs no more downloads at once than the concurrency allows', async () => {
    const finish: Array<() => void> = [];
    download = (args) =>
      new Promise((resolve) =>
        finish.push(() => {
          host.files.set(args.path as string, MP3);
          resolve({ contentType: 'audio/mpeg', downloadedBytes: 8, totalBytes: 8 });
        }),
      );
    const { manager, events } = setup({ config: { 'download.concurrency': 1 } });
    await manager.addTasksBatch({ musicItems: [song, { ...song, id: 8, title: 'Two' }] });
    await vi.waitFor(() => expect(finish).toHaveLength(1), LOAD_WAIT);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(finish).toHaveLength(1);
    finish[0]();
    await vi.waitFor(() => expect(finish).toHaveLength(2), LOAD_WAIT);
    finish[1]();
    await settle(events, 'completed', 2);
  });

  it('pauses unfinished tasks found at start, counts what is on disk and reports progress in batches', async () => {
    const stored = (id: string, status: DownloadTask['status']): DownloadTask => ({
      id,
      platform: 'demo',
      musicId: id,
      title: id,
      artist: '',
      album: '',
      quality: 'standard',
      status,
      filePath: `/music/${id}`,
      tempPath: `/music/${id}.${id}.downloading`,
      totalBytes: 0,
      downloadedBytes: 0,
      mediaSource: null,
      musicItemRaw: null,
      error: null,
      createdAt: { a: 2, b: 3, c: 1 }[id]!,
      updatedAt: 0,
      expiredRetry: false,
    });
    // The app ended during a's run, after its last saved count; b's partial file is gone.
    host.files.set(
      '/music/a.a.downloading',
      Array.from({ length: 35 }, () => 0),
    );
    const { manager } = setup({
      tasks: [
        { ...stored('a', 'downloading'), totalBytes: 100, downloadedBytes: 10 },
        { ...stored('b', 'pending'), downloadedBytes: 7 },
        stored('c', 'error'),
      ],
    });
    const batches: unknown[] = [];
    manager.onProgress((progress) => batches.push(progress));
    expect((await manager.getAllTasks()).map((t) => [t.id, t.status, t.downloadedBytes])).toEqual([
      ['b', 'paused', 0],
      ['a', 'paused', 35],
      ['c', 'error', 0],
    ]);
    host.progress({ taskId: 'a', downloadedBytes: 10, totalBytes: 100, speed: 5 });
    host.progress({ taskId: 'b', downloadedBytes: 3, totalBytes: null, speed: 1 });
    host.progress({ taskId: 'a', downloadedBytes: 20, totalBytes: 100, speed: 6 });
    await vi.waitFor(() => expect(batches).toHaveLength(1), LOAD_WAIT);
    expect(batches[0]).toEqual({
      tasks: [
        { id: 'a', downloadedBytes: 20, totalBytes: 100, speed: 6 },
        { id: 'b', downloadedBytes: 3, totalBytes: 0, speed: 1 },
      ],
    });
    expect((await manager.getTasks(1, 1)).data[0]).toMatchObject({ id: 'b', downloadedBytes: 3 });
  });
});
