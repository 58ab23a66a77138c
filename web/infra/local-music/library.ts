import { nanoid } from 'nanoid';
import { APP_CONFIG_KEY, type AppConfigService } from '../app-config';
import { invoke } from '../bridge';
import { MEDIA_META_KEY, type MediaMetaStore, type TrackRef } from '../media-meta';
import { getService } from '../registry';
import {
  JsonFileStore,
  comparablePath,
  currentPathSyntax,
  dirname,
  fileStem,
  fileUrlToPath,
  isAbsolutePath,
  nextTurn,
  pathToFileUrl,
  userDataPath,
} from '../storage';
import { displayPathText, localTrackId } from './ids';
import { serializeLibraryDocument } from './serialize';

export const LOCAL_MUSIC_KEY = '@infra/local-music';
export const LOCAL_PLATFORM = '本地';

// The web view's default locale follows the process's (often C or English), whose order puts Chinese
// titles in code-point order; the library is listed in pinyin order whatever the process's locale.
const titleCollator = new Intl.Collator('zh-CN');

const FILE_NAME = 'ulvo-player-data/local-music.json';
// A library of a few hundred thousand files, each a path and its tags, stays below this.
const LIBRARY_MAX_BYTES = 256 * 1024 * 1024;
const IDLE_RESCAN_DELAY_MS = 60_000;
const FILES_PER_BATCH = 50;
// Files per tag-reading call: one call per file let the bridge's round trips set the pace of a
// large scan; a few hundred keep each answer small (tens of KB) and quick to take in.
const FILES_PER_PARSE_CALL = 250;
// The host reads the next page while the page takes in the last.
const PARSE_CALLS_IN_FLIGHT = 3;
// The host's reasons are a sentence or two; a reader the file has turned could answer megabytes,
// and each would be kept with its track.
const TAG_ERROR_MAX_CHARS = 500;
// A read that timed out on a file that has not changed since would most likely time out again,
// and each costs the reader's whole deadline: the background rescan tries such a file again once
// this long has passed, a scan the user started does not.
const TIMED_OUT_RETRY_AFTER_MS = 24 * 60 * 60 * 1000;

/** The scan's list and the folder import's filter. */
export const AUDIO_EXTENSIONS: readonly string[] = [
  '.mp3',
  '.mp4',
  '.m4s',
  '.m4a',
  '.flac',
  '.wav',
  '.ogg',
  '.aac',
  '.wma',
  '.ape',
  '.opus',
];

export interface ScanFolder {
  id: string;
  folderPath: string;
  lastScanAt: number | null;
  createdAt: number;
}

export interface LocalMusicEntry {
  filePath: string;
  platform: string;
  id: string;
  title: string;
  artist: string;
  album: string;
  duration: number | null;
  artwork: null;
  folder: string;
  fileSize: number;
  fileMtime: number;
  scanFolderId: string;
  createdAt: number;
  /** Why the last read of the file's tags failed; absent when they were read. */
  tagError?: string;
  /** The last read was given up on at its deadline (`createdAt` says when). */
  tagTimedOut?: true;
}

export interface LocalMusicDocument {
  folders: ScanFolder[];
  items: LocalMusicEntry[];
}

export interface ScanProgress {
  phase: 'discovering' | 'diffing' | 'parsing' | 'done';
  scanned: number;
  total: number;
  current?: string;
}

export interface ScanSummary {
  added: number;
  updated: number;
  removed: number;
  unchanged: number;
  elapsed: number;
}

/** What the host's folder scan lists. */
export interface LocalFileInfo {
  path: string;
  size: number;
  mtime: number;
}

export interface AudioMetaResult {
  title: string | null;
  artist: string | null;
  album: string | null;
  duration: number | null;
}

/** One file's answer of a many-file tag read: its tags, or why they could not be read. */
export type ParsedMeta = { meta: AudioMetaResult } | { error: string; timedOut?: boolean };

export type LocalMusicItem = Record<string, unknown> & { platform: string; id: string; title: string };

export interface LocalMusicService {
  getAllMusicItems(): Promise<LocalMusicItem[]>;
  getScanFolders(): Promise<ScanFolder[]>;
  syncScanFolders(paths: readonly string[]): Promise<ScanSummary>;
  deleteItems(items: readonly Record<string, unknown>[]): Promise<void>;
  onLibraryChanged(listener: () => void): () => void;
  onScanProgress(listener: (progress: ScanProgress) => void): () => void;
}

export interface DocumentFile {
  load(): Promise<LocalMusicDocument>;
  scheduleSave(): void;
}

/** Everything the library reaches outside itself; tests replace any of it. */
export interface LocalMusicDeps {
  file: DocumentFile;
  scanDir(
    folderPath: string,
    excludedPaths: string[],
    extensions: readonly string[],
  ): Promise<LocalFileInfo[]>;
  /** Tags of many files, answered in the order asked. */
  parseMetas(filePaths: string[]): Promise<ParsedMeta[]>;
  fetchConfig(): Promise<Record<string, unknown>>;
  /** For each path, the downloaded track whose recorded download path it is. */
  findDownloadedTracks(paths: string[]): Promise<Array<TrackRef | null>>;
  now(): number;
  newId(): string;
  yieldToEventLoop(): Promise<void>;
  idleRescanDelayMs: number;
}

function defaultDeps(): LocalMusicDeps {
  return {
    file: new JsonFileStore<LocalMusicDocument>(
      () => userDataPath(FILE_NAME),
      () => ({ folders: [], items: [] }),
      {
        serialize: (document) => serializeLibraryDocument(document),
        maxBytes: LIBRARY_MAX_BYTES,
        label: '本地音乐',
      },
    ),
    scanDir: (folderPath, excludedPaths, extensions) =>
      invoke<LocalFileInfo[]>('local_scan_dir', { folderPath, excludedPaths, extensions: [...extensions] }),
    parseMetas: (filePaths) => invoke<ParsedMeta[]>('local_parse_meta_batch', { filePaths }),
    fetchConfig: async () => (await getService<AppConfigService>(APP_CONFIG_KEY)?.syncConfig()) ?? {},
    findDownloadedTracks,
    now: () => Date.now(),
    newId: () => nanoid(),
    yieldToEventLoop: nextTurn,
    idleRescanDelayMs: IDLE_RESCAN_DELAY_MS,
  };
}

function metaOf(parsed: unknown): Partial<AudioMetaResult> {
  if (typeof parsed !== 'object' || parsed === null || !('meta' in parsed)) return {};
  const meta = (parsed as { meta: unknown }).meta;
  return typeof meta === 'object' && meta !== null ? (meta as Partial<AudioMetaResult>) : {};
}

function tagErrorOf(parsed: unknown): string | undefined {
  if (typeof parsed !== 'object' || parsed === null || !('error' in parsed)) return undefined;
  const error = (parsed as { error: unknown }).error;
  return typeof error === 'string' && error.trim() ? error.slice(0, TAG_ERROR_MAX_CHARS) : undefined;
}

// One pass over the downloads for a whole page of files: asked file by file, a library of
// thousands of files times thousands of downloads adds up to seconds.
export async function findDownloadedTracks(paths: string[]): Promise<Array<TrackRef | null>> {
  const downloaded = (await getService<MediaMetaStore>(MEDIA_META_KEY)?.getAllDownloaded()) ?? [];
  // Download paths on Windows are case-insensitive; everywhere else two spellings are two files.
  const key =
    currentPathSyntax() === 'windows' ? (path: string) => path.toLowerCase() : (path: string) => path;
  const byPath = new Map<string, TrackRef>();
  for (const track of downloaded)
    if (!byPath.has(key(track.path)))
      byPath.set(key(track.path), { platform: track.platform, musicId: track.musicId });
  return paths.map((path) => byPath.get(key(path)) ?? null);
}

function timedOutOf(parsed: unknown): boolean {
  return (
    typeof parsed === 'object' &&
    parsed !== null &&
    'error' in parsed &&
    (parsed as { timedOut?: unknown }).timedOut === true
  );
}

function sameReading(before: LocalMusicEntry, after: LocalMusicEntry): boolean {
  return (
    before.tagError === after.tagError &&
    before.tagTimedOut === after.tagTimedOut &&
    before.title === after.title &&
    before.artist === after.artist &&
    before.album === after.album &&
    before.duration === after.duration &&
    before.platform === after.platform &&
    before.id === after.id
  );
}

function zeroSummary(elapsed = 0): ScanSummary {
  return { added: 0, updated: 0, removed: 0, unchanged: 0, elapsed };
}

function addSummary(total: ScanSummary, part: ScanSummary): void {
  total.added += part.added;
  total.updated += part.updated;
  total.removed += part.removed;
  total.unchanged += part.unchanged;
  total.elapsed += part.elapsed;
}

function excludedPathsOf(config: Record<string, unknown>): string[] {
  const value = config['localMusic.excludedPaths'];
  return Array.isArray(value) ? value.filter((path): path is string => typeof path === 'string') : [];
}

/** A library entry as the rest of the UI sees a track. */
export function entryToMusicItem(entry: LocalMusicEntry): LocalMusicItem {
  const base = {
    platform: entry.platform,
    id: entry.id,
    title: entry.title,
    artist: entry.artist,
    album: entry.album,
    // A file edited by hand may hold anything here.
    ...(typeof entry.tagError === 'string' && entry.tagError ? { tagError: entry.tagError } : {}),
  };
  if (entry.platform !== LOCAL_PLATFORM) {
    return {
      ...base,
      duration: entry.duration,
      artwork: entry.artwork,
      $slim: true,
      folder: entry.folder,
      localPath: entry.filePath,
    };
  }
  return {
    ...base,
    ...(entry.duration === null ? {} : { duration: entry.duration }),
    ...(entry.artwork === null ? {} : { artwork: entry.artwork }),
    url: pathToFileUrl(entry.filePath),
    localPath: entry.filePath,
    folder: entry.folder,
  };
}

/** The file a music item stands for: its `localPath`, else its `url` when that is a local file. */
export function localPathOf(item: Record<string, unknown>): string | null {
  if (typeof item.localPath === 'string' && item.localPath !== '') return item.localPath;
  if (typeof item.url !== 'string' || item.url === '') return null;
  try {
    const path = fileUrlToPath(item.url);
    return isAbsolutePath(path) ? path : null;
  } catch {
    return null;
  }
}

function notifyAll<T extends unknown[]>(
  listeners: Set<(...args: T) => void>,
  text: string,
  ...args: T
): void {
  for (const listener of Array.from(listeners)) {
    try {
      listener(...args);
    } catch (error) {
      console.error(text, error);
    }
  }
}

// The user's music folders and the tracks found in them. Scans run one at a time, in request
// order; a scan that fails costs nothing: the library keeps its entries.
export function createLocalMusicLibrary(overrides: Partial<LocalMusicDeps> = {}): LocalMusicService {
  const deps = { ...defaultDeps(), ...overrides };
  const { file } = deps;
  const libraryListeners = new Set<() => void>();
  const progressListeners = new Set<(progress: ScanProgress) => void>();
  let queue: Promise<unknown> = Promise.resolve();
  let idleRescanArmed = false;

  async function load(): Promise<LocalMusicDocument> {
    const document = await file.load();
    // A file edited by hand may hold anything.
    if (!Array.isArray(document.folders)) document.folders = [];
    if (!Array.isArray(document.items)) document.items = [];
    if (!idleRescanArmed) {
      idleRescanArmed = true;
      setTimeout(() => void idleRescan(), deps.idleRescanDelayMs);
    }
    return document;
  }

  const libraryChanged = () => notifyAll(libraryListeners, '[localMusic] library listener error:');
  const progress = (value: ScanProgress) =>
    notifyAll(progressListeners, '[localMusic] scan progress listener error:', value);

  // An unreadable tag leaves the fields empty and keeps the reason with the track; the file still
  // plays. A later read that succeeds makes a new entry without it.
  function makeEntry(
    found: LocalFileInfo,
    folder: ScanFolder,
    parsed: unknown,
    downloaded: TrackRef | null,
  ): LocalMusicEntry {
    const meta = metaOf(parsed);
    const tagError = tagErrorOf(parsed);
    return {
      filePath: found.path,
      platform: downloaded ? downloaded.platform : LOCAL_PLATFORM,
      id: downloaded ? downloaded.musicId : localTrackId(found.path),
      title: meta.title?.trim() ? meta.title : displayPathText(fileStem(found.path)),
      artist: meta.artist ?? '',
      album: meta.album ?? '',
      duration: typeof meta.duration === 'number' ? meta.duration : null,
      artwork: null,
      folder: dirname(found.path),
      fileSize: found.size,
      fileMtime: Math.trunc(found.mtime),
      scanFolderId: folder.id,
      createdAt: deps.now(),
      ...(tagError === undefined ? {} : { tagError }),
      ...(tagError !== undefined && timedOutOf(parsed) ? { tagTimedOut: true as const } : {}),
    };
  }

  // Files whose tags could not be read last time: the cause may have been the reader (stopped,
  // missing, busy) and not the file, so they are read again whatever their size and time say. A
  // read that ran into its deadline is the exception: tried again by the background rescan, after
  // a while, so that no scan the user waits for is held by it.
  function readAgain(entry: LocalMusicEntry, background: boolean): boolean {
    if (typeof entry.tagError !== 'string' || !entry.tagError) return false;
    if (entry.tagTimedOut !== true) return true;
    return background && deps.now() - entry.createdAt >= TIMED_OUT_RETRY_AFTER_MS;
  }

  async function scanOne(folder: ScanFolder, excluded: string[], background: boolean): Promise<ScanSummary> {
    const started = deps.now();
    progress({ phase: 'discovering', scanned: 0, total: 0 });
    try {
      const files = await deps.scanDir(folder.folderPath, excluded, AUDIO_EXTENSIONS);
      // Taking in a listing of thousands of files is most of a frame already: the diff gets a
      // turn of its own, and so does asking for the first tags after it.
      await deps.yieldToEventLoop();
      progress({ phase: 'diffing', scanned: 0, total: files.length });
      const document = await load();
      const known = new Map<string, LocalMusicEntry>();
      for (const entry of document.items)
        if (entry.scanFolderId === folder.id) known.set(entry.filePath, entry);
      const added: LocalFileInfo[] = [];
      const changed: LocalFileInfo[] = [];
      const retried = new Map<string, LocalMusicEntry>();
      let unchanged = 0;
      for (const found of files) {
        const entry = known.get(found.path);
        known.delete(found.path);
        if (!entry) added.push(found);
        else if (entry.fileSize !== found.size || entry.fileMtime !== Math.trunc(found.mtime))
          changed.push(found);
        else if (readAgain(entry, background)) retried.set(found.path, entry);
        else unchanged += 1;
      }
      let updated = changed.length;
      const removed = new Set(known.keys());
      // Where each path sits in the list, so that a parsed file finds its entry without a search
      // through a library of thousands. Rebuilt when someone else replaced the list meanwhile.
      let indexed: LocalMusicEntry[] | null = null;
      const positions = new Map<string, number>();
      const upsert = (entry: LocalMusicEntry) => {
        if (indexed !== document.items) {
          indexed = document.items;
          positions.clear();
          indexed.forEach((item, at) => positions.set(item.filePath, at));
        }
        const at = positions.get(entry.filePath);
        if (at !== undefined) document.items[at] = entry;
        else positions.set(entry.filePath, document.items.push(entry) - 1);
      };

      await deps.yieldToEventLoop();
      const toParse = [...added, ...changed, ...files.filter((found) => retried.has(found.path))];
      const pages: LocalFileInfo[][] = [];
      for (let at = 0; at < toParse.length; at += FILES_PER_PARSE_CALL)
        pages.push(toParse.slice(at, at + FILES_PER_PARSE_CALL));
      // A call that fails as a whole counts as a failed read of each of its files.
      const ask = (page: LocalFileInfo[]): Promise<unknown[]> =>
        deps.parseMetas(page.map((found) => found.path)).then(
          (answer) => (Array.isArray(answer) && answer.length === page.length ? answer : []),
          () => [],
        );
      const asked: Promise<unknown[]>[] = [];
      let nextPage = 0;
      const askAhead = () => {
        while (asked.length < PARSE_CALLS_IN_FLIGHT && nextPage < pages.length)
          asked.push(ask(pages[nextPage++]));
      };
      let done = 0;
      askAhead();
      for (const page of pages) {
        const answers = await asked.shift()!;
        askAhead();
        // Without the downloads, files cannot tell whose they are: skipped, the next scan tries again.
        const downloads = await deps.findDownloadedTracks(page.map((found) => found.path)).catch(() => null);
        for (const [at, found] of page.entries()) {
          try {
            if (downloads) {
              const entry = makeEntry(found, folder, answers[at], downloads[at] ?? null);
              const before = retried.get(found.path);
              // A file that fails again for the same reason counts as unchanged, so a rescan of a
              // damaged file reports nothing new; its entry still says when it was last tried.
              if (before && sameReading(before, entry)) unchanged += 1;
              else if (before) updated += 1;
              upsert(entry);
            }
          } catch {
            // skipped; the next scan tries it again
          }
          done += 1;
          progress({ phase: 'parsing', scanned: done, total: toParse.length, current: found.path });
          if (done % FILES_PER_BATCH === 0) {
            await deps.yieldToEventLoop();
            file.scheduleSave();
          }
        }
      }

      document.items = document.items.filter(
        (entry) => !(entry.scanFolderId === folder.id && removed.has(entry.filePath)),
      );
      // The folder may have left the list while its files were being parsed.
      if (!document.folders.some((stored) => stored.id === folder.id))
        document.items = document.items.filter((entry) => entry.scanFolderId !== folder.id);
      file.scheduleSave();
      progress({ phase: 'done', scanned: 0, total: 0 });
      return {
        added: added.length,
        updated,
        removed: removed.size,
        unchanged,
        elapsed: deps.now() - started,
      };
    } catch (error) {
      console.warn(`[localMusic] scan of ${displayPathText(folder.folderPath)} failed:`, error);
      // Ends the busy state of whoever shows one, like a finished scan.
      progress({ phase: 'done', scanned: 0, total: 0 });
      return zeroSummary(deps.now() - started);
    }
  }

  // A folder removed while its scan waited is answered with nothing found.
  function enqueueScan(folderId: string, excluded: string[], background = false): Promise<ScanSummary> {
    const run = queue.then(async () => {
      const folder = (await load()).folders.find((stored) => stored.id === folderId);
      return folder ? scanOne(folder, excluded, background) : zeroSummary();
    });
    queue = run.catch(() => undefined);
    return run;
  }

  async function idleRescan(): Promise<void> {
    try {
      const excluded = excludedPathsOf(await deps.fetchConfig());
      const document = await load();
      let anything = false;
      for (const folder of [...document.folders]) {
        try {
          const summary = await enqueueScan(folder.id, excluded, true);
          if (summary.added + summary.updated + summary.removed > 0) {
            folder.lastScanAt = deps.now();
            anything = true;
          }
        } catch {
          // one folder's failure does not stop the others
        }
      }
      file.scheduleSave();
      if (anything) libraryChanged();
    } catch (error) {
      console.warn('[localMusic] idle rescan failed:', error);
    }
  }

  return {
    async getAllMusicItems() {
      const items = (await load()).items.map(entryToMusicItem);
      return items.sort((a, b) => titleCollator.compare(a.title, b.title));
    },

    async getScanFolders() {
      const folders = (await load()).folders.map((folder) => ({ ...folder }));
      return folders.sort((a, b) => a.createdAt - b.createdAt);
    },

    async syncScanFolders(paths) {
      const excluded = excludedPathsOf(await deps.fetchConfig());
      const document = await load();
      const wanted = new Map<string, string>();
      for (const path of paths)
        if (typeof path === 'string' && path !== '') wanted.set(comparablePath(path), path);

      const kept = document.folders.filter((folder) => wanted.has(comparablePath(folder.folderPath)));
      const gone = new Set(
        document.folders.filter((folder) => !kept.includes(folder)).map((folder) => folder.id),
      );
      document.folders = kept;
      if (gone.size > 0) document.items = document.items.filter((entry) => !gone.has(entry.scanFolderId));
      const stored = new Set(kept.map((folder) => comparablePath(folder.folderPath)));
      for (const [key, path] of wanted) {
        if (stored.has(key)) continue;
        document.folders.push({
          id: deps.newId(),
          folderPath: path,
          lastScanAt: null,
          createdAt: deps.now(),
        });
      }
      file.scheduleSave();

      const total = zeroSummary();
      for (const folder of [...document.folders]) {
        addSummary(total, await enqueueScan(folder.id, excluded));
        folder.lastScanAt = deps.now();
      }
      file.scheduleSave();
      libraryChanged();
      return total;
    },

    async deleteItems(items) {
      const document = await load();
      const paths = new Set<string>();
      for (const item of items) {
        const path = item && typeof item === 'object' ? localPathOf(item) : null;
        if (path) paths.add(path);
      }
      const before = document.items.length;
      document.items = document.items.filter((entry) => !paths.has(entry.filePath));
      if (document.items.length !== before) {
        file.scheduleSave();
        libraryChanged();
      }
    },

    onLibraryChanged(listener) {
      libraryListeners.add(listener);
      return () => {
        libraryListeners.delete(listener);
      };
    },

    onScanProgress(listener) {
      progressListeners.add(listener);
      return () => {
        progressListeners.delete(listener);
      };
    },
  };
}
