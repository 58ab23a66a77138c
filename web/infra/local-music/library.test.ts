import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MEDIA_META_KEY } from '../media-meta';
import { installService } from '../registry';
import { localTrackId } from './ids';
import {
  createLocalMusicLibrary,
  findDownloadedTracks,
  type AudioMetaResult,
  type LocalFileInfo,
  type LocalMusicDeps,
  type LocalMusicDocument,
  type LocalMusicService,
  type ParsedMeta,
  type ScanProgress,
} from './library';

// Waits on work that runs slower on a loaded machine: the deadline covers a slow one.
const LOAD_WAIT = { timeout: 30_000 };

interface DiskFile {
  size: number;
  mtime: number;
  meta?: AudioMetaResult | { error: string; timedOut?: boolean };
}

// Folders on a pretend disk; a folder that is not there fails its listing, as the host does.
class FakeHost {
  folders = new Map<string, Map<string, DiskFile>>();
  parsed: string[] = [];
  listings: Array<{ folderPath: string; excludedPaths: string[]; extensions: readonly string[] }> = [];
  gate: Promise<void> | null = null;

  put(folder: string, name: string, file: DiskFile): void {
    if (!this.folders.has(folder)) this.folders.set(folder, new Map());
    this.folders.get(folder)!.set(`${folder}/${name}`, file);
  }

  scanDir = async (folderPath: string, excludedPaths: string[], extensions: readonly string[]) => {
    this.listings.push({ folderPath, excludedPaths, extensions });
    if (this.gate) await this.gate;
    const folder = this.folders.get(folderPath.replace(/\/+$/, ''));
    if (!folder) throw `No such file or directory: ${folderPath}`;
    return [...folder].map(([path, file]): LocalFileInfo => ({ path, size: file.size, mtime: file.mtime }));
  };

  parseCalls: string[][] = [];
  failingCalls = new Set<number>();

  parseMetas = async (filePaths: string[]): Promise<ParsedMeta[]> => {
    this.parseCalls.push(filePaths);
    if (this.failingCalls.has(this.parseCalls.length)) throw 'the host dropped the call';
    return filePaths.map((filePath) => {
      this.parsed.push(filePath);
      for (const folder of this.folders.values()) {
        const meta = folder.get(filePath)?.meta;
        if (meta && 'error' in meta) return meta;
        if (meta) return { meta };
      }
      return { meta: { title: null, artist: null, album: null, duration: null } };
    });
  };
}

function memoryFile(initial?: LocalMusicDocument) {
  let document: LocalMusicDocument | null = initial ? structuredClone(initial) : null;
  return {
    saves: 0,
    async load() {
      document ??= { folders: [], items: [] };
      return document;
    },
    scheduleSave() {
      this.saves += 1;
    },
    get document() {
      return document!;
    },
  };
}

const tagged = (title: string, extra: Partial<AudioMetaResult> = {}): AudioMetaResult => ({
  title,
  artist: '歌手',
  album: '专辑',
  duration: 183.5,
  ...extra,
});

let host: FakeHost;
let file: ReturnType<typeof memoryFile>;
let clock: number;
let config: Record<string, unknown>;
let downloads: Map<string, { platform: string; musicId: string }>;
let library: LocalMusicService;

function open(overrides: Partial<LocalMusicDeps> = {}): LocalMusicService {
  let ids = 0;
  return createLocalMusicLibrary({
    file,
    scanDir: host.scanDir,
    parseMetas: host.parseMetas,
    fetchConfig: async () => config,
    findDownloadedTracks: async (paths) => paths.map((path) => downloads.get(path) ?? null),
    now: () => clock,
    newId: () => `folder-${++ids}`,
    yieldToEventLoop: async () => {},
    idleRescanDelayMs: 60_000,
    ...overrides,
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  host = new FakeHost();
  file = memoryFile();
  clock = 1_000;
  config = {};
  downloads = new Map();
  library = open();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('first scan', () => {
  it('turns the files of a new folder into library items', async () => {
    host.put('/m', 'b.mp3', { size: 10, mtime: 5, meta: tagged('Beta') });
    host.put('/m', 'a.flac', { size: 20, mtime: 6, meta: tagged('   ', { duration: null }) });
    host.put('/m', 'dl.mp3', { size: 30, mtime: 7, meta: tagged('Downloaded') });
    host.put('/m', 'bad\uEFE9.ogg', { size: 40, mtime: 8, meta: { error: '读取标签时程序崩溃' } });
    downloads.set('/m/dl.mp3', { platform: 'netease', musicId: '42' });
    config['localMusic.excludedPaths'] = ['/m/skip'];

    const summary = await library.syncScanFolders(['/m']);

    expect(summary).toEqual({ added: 4, updated: 0, removed: 0, unchanged: 0, elapsed: 0 });
    expect(host.listings[0].excludedPaths).toEqual(['/m/skip']);
    expect(host.listings[0].extensions).toContain('.opus');
    const items = await library.getAllMusicItems();
    expect(items.map((item) => item.title)).toEqual(['a', 'bad\uFFFD', 'Beta', 'Downloaded']);
    expect(items[0]).toEqual({
      platform: '本地',
      id: localTrackId('/m/a.flac'),
      title: 'a',
      artist: '歌手',
      album: '专辑',
      url: 'file:///m/a.flac',
      localPath: '/m/a.flac',
      folder: '/m',
    });
    // An unreadable tag leaves the fields empty and says why, and the escaped name still reaches
    // the file.
    expect(items[1]).toMatchObject({
      artist: '',
      album: '',
      localPath: '/m/bad\uEFE9.ogg',
      tagError: '读取标签时程序崩溃',
    });
    expect(file.document.items.find((entry) => entry.title === 'bad\uFFFD')).toMatchObject({
      tagError: '读取标签时程序崩溃',
    });
    expect(items[2]).toMatchObject({ duration: 183.5 });
    expect(items[3]).toEqual({
      platform: 'netease',
      id: '42',
      title: 'Downloaded',
      artist: '歌手',
      album: '专辑',
      duration: 183.5,
      artwork: null,
      $slim: true,
      folder: '/m',
      localPath: '/m/dl.mp3',
    });
    const [folder] = await library.getScanFolders();
    expect(folder).toMatchObject({ id: 'folder-1', folderPath: '/m', lastScanAt: 1_000, createdAt: 1_000 });
  });

  it('reports progress through every phase', async () => {
    host.put('/m', 'a.mp3', { size: 1, mtime: 1 });
    host.put('/m', 'b.mp3', { size: 1, mtime: 1 });
    const seen: ScanProgress[] = [];
    library.onScanProgress((progress) => seen.push(progress));
    await library.syncScanFolders(['/m']);
    expect(seen).toEqual([
      { phase: 'discovering', scanned: 0, total: 0 },
      { phase: 'diffing', scanned: 0, total: 2 },
      { phase: 'parsing', scanned: 1, total: 2, current: '/m/a.mp3' },
      { phase: 'parsing', scanned: 2, total: 2, current: '/m/b.mp3' },
      { phase: 'done', scanned: 0, total: 0 },
    ]);
  });

  it('yields and saves every 50 files of a long scan', async () => {
    for (let i = 0; i < 120; i++) host.put('/m', `${i}.mp3`, { size: 1, mtime: 1 });
    const yieldToEventLoop = vi.fn(async () => {});
    library = open({ yieldToEventLoop });
    await library.syncScanFolders(['/m']);
    // One after the listing and one after the diff, then one every 50 files.
    expect(yieldToEventLoop).toHaveBeenCalledTimes(4);
    expect(file.saves).toBeGreaterThanOrEqual(4);
  });

  it('reads tags a bounded page of files per call, and a failed call costs only those tags', async () => {
    for (let i = 0; i < 600; i++)
      host.put('/m', `${String(i).padStart(3, '0')}.mp3`, { size: 1, mtime: 1, meta: tagged(`T${i}`) });
    host.failingCalls.add(2);
    const summary = await library.syncScanFolders(['/m']);

    expect(summary.added).toBe(600);
    expect(host.parseCalls.map((call) => call.length)).toEqual([250, 250, 100]);
    expect(host.parseCalls.flat()).toEqual([...host.folders.get('/m')!.keys()]);
    const titles = new Map((await library.getAllMusicItems()).map((item) => [item.localPath, item.title]));
    expect(titles.size).toBe(600);
    expect(titles.get('/m/249.mp3')).toBe('T249');
    expect(titles.get('/m/250.mp3')).toBe('250');
    expect(titles.get('/m/499.mp3')).toBe('499');
    expect(titles.get('/m/500.mp3')).toBe('T500');
  });
});

describe('rescan', () => {
  beforeEach(async () => {
    host.put('/m', 'same.mp3', { size: 1, mtime: 100, meta: tagged('Same') });
    host.put('/m', 'grown.mp3', { size: 1, mtime: 100, meta: tagged('Grown') });
    host.put('/m', 'touched.mp3', { size: 1, mtime: 100.4, meta: tagged('Touched') });
    host.put('/m', 'gone.mp3', { size: 1, mtime: 100, meta: tagged('Gone') });
    await library.syncScanFolders(['/m']);
    host.parsed = [];
  });

  it('parses only new and changed files and drops removed ones', async () => {
    const disk = host.folders.get('/m')!;
    disk.get('/m/grown.mp3')!.size = 2;
    disk.get('/m/touched.mp3')!.mtime = 200;
    disk.delete('/m/gone.mp3');
    host.put('/m', 'new.mp3', { size: 1, mtime: 1, meta: tagged('New') });
    clock = 5_000;

    const summary = await library.syncScanFolders(['/m/']);

    expect(summary).toMatchObject({ added: 1, updated: 2, removed: 1, unchanged: 1 });
    expect(host.parsed).toEqual(['/m/new.mp3', '/m/grown.mp3', '/m/touched.mp3']);
    const titles = (await library.getAllMusicItems()).map((item) => item.title);
    expect(titles).toEqual(['Grown', 'New', 'Same', 'Touched']);
    // '/m/' names the stored folder, not a second one.
    expect(await library.getScanFolders()).toHaveLength(1);
  });

  it('keeps why a file could not be read until a read of it succeeds', async () => {
    const disk = host.folders.get('/m')!;
    const same = disk.get('/m/same.mp3')!;
    Object.assign(same, { mtime: 300, meta: { error: '读取标签超时' } });
    disk.get('/m/grown.mp3')!.meta = { error: 'x'.repeat(100_000) };
    disk.get('/m/grown.mp3')!.size = 2;
    await library.syncScanFolders(['/m']);
    const reasons = async () =>
      new Map((await library.getAllMusicItems()).map((item) => [item.localPath, item.tagError]));
    expect((await reasons()).get('/m/same.mp3')).toBe('读取标签超时');
    // A reader that answers megabytes does not have them kept with the track.
    expect(((await reasons()).get('/m/grown.mp3') as string).length).toBe(500);

    // Unchanged, a file that failed is read again: failing the same way it counts as unchanged
    // and keeps its reason; once the reader gets through, the reason goes, size and time as they were.
    host.parsed = [];
    expect(await library.syncScanFolders(['/m'])).toMatchObject({ updated: 0, unchanged: 4 });
    expect(host.parsed).toEqual(['/m/same.mp3', '/m/grown.mp3']);
    expect((await reasons()).get('/m/same.mp3')).toBe('读取标签超时');
    same.meta = tagged('Same');
    expect(await library.syncScanFolders(['/m'])).toMatchObject({ updated: 1, unchanged: 3 });
    expect((await reasons()).get('/m/same.mp3')).toBeUndefined();
    expect(file.document.items.find((entry) => entry.filePath === '/m/same.mp3')).not.toHaveProperty(
      'tagError',
    );
  });

  it('keeps the library when the folder cannot be listed (a disk that is gone)', async () => {
    host.folders.delete('/m');
    const seen: ScanProgress[] = [];
    library.onScanProgress((progress) => seen.push(progress));
    vi.spyOn(console, 'warn').mockImplementation(() => {});

    const summary = await library.syncScanFolders(['/m']);

    expect(summary).toEqual({ added: 0, updated: 0, removed: 0, unchanged: 0, elapsed: 0 });
    expect(await library.getAllMusicItems()).toHaveLength(4);
    expect(seen.at(-1)).toEqual({ phase: 'done', scanned: 0, total: 0 });
  });

  it('drops the entries of a folder taken off the list', async () => {
    host.put('/other', 'x.mp3', { size: 1, mtime: 1 });
    await library.syncScanFolders(['/m', '/other']);
    await library.syncScanFolders(['/other']);
    expect((await library.getAllMusicItems()).map((item) => item.localPath)).toEqual(['/other/x.mp3']);
    expect((await library.getScanFolders()).map((folder) => folder.folderPath)).toEqual(['/other']);
  });

  it('deletes items from the library, not from the disk', async () => {
    const [first] = await library.getAllMusicItems();
    const changed = vi.fn();
    library.onLibraryChanged(changed);
    await library.deleteItems([first, { url: 'file:///m/same.mp3' }]);
    expect((await library.getAllMusicItems()).map((item) => item.title)).toEqual(['Grown', 'Touched']);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(host.folders.get('/m')!.size).toBe(4);
  });
});

it('reads a library written before reasons were kept, and no reason that is not text', async () => {
  const stored = (name: string, extra: object = {}) => ({
    filePath: `/m/${name}.mp3`,
    platform: '本地',
    id: localTrackId(`/m/${name}.mp3`),
    title: name,
    artist: '',
    album: '',
    duration: null,
    artwork: null,
    folder: '/m',
    fileSize: 1,
    fileMtime: 1,
    scanFolderId: 'f',
    createdAt: 1,
    ...extra,
  });
  file = memoryFile({
    folders: [{ id: 'f', folderPath: '/m', lastScanAt: 1, createdAt: 1 }],
    items: [stored('old'), stored('odd', { tagError: { text: 'x' } }), stored('kept', { tagError: '坏了' })],
  });
  library = open();
  const items = await library.getAllMusicItems();
  expect(items.map((item) => [item.title, item.tagError])).toEqual([
    ['kept', '坏了'],
    ['odd', undefined],
    ['old', undefined],
  ]);
  expect(items.find((item) => item.title === 'old')).not.toHaveProperty('tagError');
});

describe('scan queue', () => {
  it('answers a waiting scan of a folder removed meanwhile with nothing found', async () => {
    host.put('/a', '1.mp3', { size: 1, mtime: 1 });
    host.put('/b', '2.mp3', { size: 1, mtime: 1 });
    let release = () => {};
    host.gate = new Promise((resolve) => (release = resolve));

    const both = library.syncScanFolders(['/a', '/b']);
    await vi.waitFor(() => expect(host.listings).toHaveLength(1), LOAD_WAIT);
    const onlyA = library.syncScanFolders(['/a']);
    host.gate = null;
    release();

    expect(await both).toMatchObject({ added: 1 });
    expect(await onlyA).toMatchObject({ added: 0, unchanged: 1 });
    expect(host.listings.map((listing) => listing.folderPath)).toEqual(['/a', '/a']);
    expect((await library.getAllMusicItems()).map((item) => item.localPath)).toEqual(['/a/1.mp3']);
  });
});

describe('idle rescan', () => {
  it('rescans a minute after the first load and tells listeners only of changes', async () => {
    host.put('/m', 'a.mp3', { size: 1, mtime: 1 });
    await library.syncScanFolders(['/m']);
    const changed = vi.fn();
    library.onLibraryChanged(changed);

    await vi.advanceTimersByTimeAsync(60_000);
    expect(host.listings).toHaveLength(2);
    expect(changed).not.toHaveBeenCalled();

    host.put('/m', 'b.mp3', { size: 1, mtime: 1 });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(host.listings).toHaveLength(2);
    expect(await library.getAllMusicItems()).toHaveLength(1);
  });

  it('reads an unchanged file whose read timed out again only in the background, a day later', async () => {
    const timedOut = { error: '读取标签超时，文件可能已损坏', timedOut: true };
    host.put('/m', 'slow.mp3', { size: 1, mtime: 1, meta: timedOut });
    host.put('/m', 'gone.mp3', {
      size: 1,
      mtime: 1,
      meta: { error: '读取标签的程序被停止（被用户或系统结束），未读取标签' },
    });
    await library.syncScanFolders(['/m']);
    expect(file.document.items.find((entry) => entry.filePath === '/m/slow.mp3')).toMatchObject({
      tagError: timedOut.error,
      tagTimedOut: true,
    });

    // A scan the user waits for reads again only the file whose reader was stopped.
    host.parsed = [];
    expect(await library.syncScanFolders(['/m'])).toMatchObject({ updated: 0, unchanged: 2 });
    expect(host.parsed).toEqual(['/m/gone.mp3']);
    // Nor does the background rescan within the day.
    host.parsed = [];
    clock += 23 * 3_600_000;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(host.parsed).toEqual(['/m/gone.mp3']);

    // The next start's background rescan, a day after the read timed out, tries it again.
    host.folders.get('/m')!.get('/m/slow.mp3')!.meta = tagged('Slow');
    library = open();
    const changed = vi.fn();
    library.onLibraryChanged(changed);
    clock += 3_600_000;
    host.parsed = [];
    await library.getScanFolders();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(host.parsed).toEqual(['/m/slow.mp3', '/m/gone.mp3']);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(file.document.items.find((entry) => entry.filePath === '/m/slow.mp3')).toMatchObject({
      title: 'Slow',
    });
    expect(file.document.items.find((entry) => entry.filePath === '/m/slow.mp3')).not.toHaveProperty(
      'tagTimedOut',
    );
  });

  it('reports a change found by the idle rescan', async () => {
    file = memoryFile({
      folders: [{ id: 'f', folderPath: '/m', lastScanAt: 1, createdAt: 1 }],
      items: [],
    });
    library = open();
    host.put('/m', 'a.mp3', { size: 1, mtime: 1 });
    const changed = vi.fn();
    library.onLibraryChanged(changed);
    clock = 9_000;
    await library.getScanFolders();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(changed).toHaveBeenCalledTimes(1);
    expect((await library.getScanFolders())[0].lastScanAt).toBe(9_000);
  });
});

it('keeps calling listeners after one throws', async () => {
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  const second = vi.fn();
  library.onLibraryChanged(() => {
    throw new Error('boom');
  });
  library.onLibraryChanged(second);
  host.put('/m', 'a.mp3', { size: 1, mtime: 1 });
  await library.syncScanFolders(['/m']);
  expect(second).toHaveBeenCalled();
  expect(error).toHaveBeenCalledWith('[localMusic] library listener error:', expect.any(Error));
});

describe('downloaded tracks among the files', () => {
  it('finds each path by the first download recorded at it, in one pass', async () => {
    const getAllDownloaded = vi.fn(async () => [
      { platform: 'netease', musicId: '1', path: '/m/a.mp3', quality: 'standard' },
      { platform: 'qq', musicId: '2', path: '/m/a.mp3', quality: 'high' },
      { platform: 'kugou', musicId: '3', path: '/m/b.mp3', quality: 'standard' },
    ]);
    installService(MEDIA_META_KEY, { getAllDownloaded });
    await expect(findDownloadedTracks(['/m/b.mp3', '/m/c.mp3', '/m/a.mp3', '/M/a.mp3'])).resolves.toEqual([
      { platform: 'kugou', musicId: '3' },
      null,
      { platform: 'netease', musicId: '1' },
      null,
    ]);
    expect(getAllDownloaded).toHaveBeenCalledTimes(1);
  });
});
