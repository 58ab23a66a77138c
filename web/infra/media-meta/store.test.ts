import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { JsonFileStore } from '../storage';
import { createMediaMetaStore, type MediaMetaStore } from './store';

const PATH = '/data/UlvoPlayer/ulvo-player-data/media-meta.json';

// A host whose disk is a map, answering the file commands the JSON file store uses.
function installDisk(files: Map<string, string>): void {
  window.__ULVO_SHELL__ = {
    invoke: (async (name: string, args: Record<string, unknown> = {}) => {
      const path = args.path as string;
      if (name === 'fs_read_file') {
        if (!files.has(path)) throw 'No such file or directory (os error 2)';
        return files.get(path);
      }
      if (name === 'fs_write_file') files.set(path, args.content as string);
      return null;
    }) as never,
    listen: async () => async () => {},
    emit: async () => {},
    convertFileSrc: (p: string) => p,
    label: 'main',
  };
}

function openStore(): MediaMetaStore {
  return createMediaMetaStore(
    new JsonFileStore(
      () => PATH,
      () => ({ entries: {} }),
    ),
  );
}

let files: Map<string, string>;
let store: MediaMetaStore;

beforeEach(() => {
  files = new Map();
  installDisk(files);
  store = openStore();
});

afterEach(() => {
  delete window.__ULVO_SHELL__;
  delete (window as { globalContext?: unknown }).globalContext;
  vi.restoreAllMocks();
});

describe('entries', () => {
  it('merges patches, deletes null keys and keeps an emptied entry', async () => {
    await store.setMeta('kw', 42, { downloadData: { path: '/m/a.mp3', quality: '320k' }, lyricOffset: 1.5 });
    await store.setMeta('kw', '42', { lyricOffset: null, matchedArtwork: 'https://c/1.jpg' });
    await expect(store.getMeta('kw', '42')).resolves.toEqual({
      downloadData: { path: '/m/a.mp3', quality: '320k' },
      matchedArtwork: 'https://c/1.jpg',
    });

    await store.setMeta('kw', 42, { downloadData: null, matchedArtwork: null });
    await expect(store.getMeta('kw', 42)).resolves.toEqual({});
    await expect(store.getMeta('kw', 43)).resolves.toBeNull();
  });

  it('stores entries under platform, NUL and the id as text, and reads them back after a restart', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    await store.setMeta('wy', 7, { lyricOffset: -0.5 });
    await store.flush();

    const saved = JSON.parse(files.get(PATH)!);
    expect(saved).toEqual({
      entries: {
        'wy\u00007': {
          platform: 'wy',
          musicId: '7',
          data: { lyricOffset: -0.5 },
          updatedAt: 1_700_000_000_000,
        },
      },
    });
    await expect(openStore().getMeta('wy', '7')).resolves.toEqual({ lyricOffset: -0.5 });
  });

  it('hands out copies that callers cannot change the store through', async () => {
    const lyric = { musicItem: { platform: 'tx', id: '1' }, rawLrc: '[00:01]a' };
    await store.setMeta('tx', '1', { associatedLyric: lyric });
    lyric.rawLrc = 'changed by the caller';
    const read = await store.getAssociatedLyric('tx', '1');
    read!.rawLrc = 'changed by the reader';
    await expect(store.getAssociatedLyric('tx', '1')).resolves.toMatchObject({ rawLrc: '[00:01]a' });
  });

  it('answers a batch in the given order, skipping tracks without an entry', async () => {
    await store.setMeta('a', '1', { lyricOffset: 1 });
    await store.setMeta('b', '2', { lyricOffset: 2 });
    const batch = await store.batchGetMeta([
      { platform: 'b', musicId: '2' },
      { platform: 'c', musicId: '3' },
      { platform: 'a', musicId: '1' },
    ]);
    expect(batch).toEqual([
      ['b\u00002', { lyricOffset: 2 }],
      ['a\u00001', { lyricOffset: 1 }],
    ]);
  });

  it('finds entries by a field that holds a value', async () => {
    await store.setMeta('a', '1', { matchedArtwork: 'x' });
    await store.setMeta('a', '2', { lyricOffset: 3 });
    await store.setMeta('a', '3', { matchedArtwork: 'y' });
    await store.setMeta('a', '3', { matchedArtwork: null });
    await expect(store.queryByField('matchedArtwork')).resolves.toEqual([
      { platform: 'a', musicId: '1', meta: { matchedArtwork: 'x' } },
    ]);
  });

  it('deletes an entry and tells listeners, one failing listener not stopping the others', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    store.onMetaChanged(() => {
      throw new Error('broken view');
    });
    const unsubscribe = store.onMetaChanged((change) => seen.push(change));
    await store.setMeta('a', 1, { lyricOffset: 2 });
    await store.deleteMeta('a', 1);
    unsubscribe();
    await store.setMeta('a', 1, { lyricOffset: 3 });

    expect(seen).toEqual([
      { platform: 'a', musicId: '1', meta: { lyricOffset: 2 } },
      { platform: 'a', musicId: '1', meta: null },
    ]);
    expect(error).toHaveBeenCalledWith('[mediaMeta] listener error:', expect.any(Error));
    await expect(store.getMeta('a', 1)).resolves.toEqual({ lyricOffset: 3 });
  });
});

describe('downloads', () => {
  beforeEach(async () => {
    await store.setMeta('kw', '1', { downloadData: { path: '/Music/A.mp3', quality: '128k' } });
    await store.setMeta('kw', '2', { lyricOffset: 1 });
    await store.setMeta('tx', '3', { downloadData: { path: '/Music/b.flac', quality: 'flac' } });
  });

  it('lists downloaded tracks and their data', async () => {
    await expect(store.getAllDownloaded()).resolves.toEqual([
      { platform: 'kw', musicId: '1', path: '/Music/A.mp3', quality: '128k' },
      { platform: 'tx', musicId: '3', path: '/Music/b.flac', quality: 'flac' },
    ]);
    await expect(store.getDownloadData('tx', 3)).resolves.toEqual({ path: '/Music/b.flac', quality: 'flac' });
    await expect(store.getDownloadData('kw', '2')).resolves.toBeNull();
  });

  it.each([
    ['linux', '/Music/A.mp3', { platform: 'kw', musicId: '1' }],
    ['linux', '/music/a.mp3', null],
    ['win32', '/music/a.mp3', { platform: 'kw', musicId: '1' }],
    ['win32', '/Music/c.mp3', null],
  ])('on %s looks up %s', async (platform, path, expected) => {
    (window as { globalContext?: unknown }).globalContext = { platform };
    await expect(store.getMetaByDownloadPath(path)).resolves.toEqual(expected);
  });
});
