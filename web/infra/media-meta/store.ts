import { JsonFileStore, currentPathSyntax, userDataPath } from '../storage';

export const MEDIA_META_KEY = '@infra/media-meta';

const FILE_NAME = 'ulvo-player-data/media-meta.json';
// A record per song ever downloaded or given a lyric of its own: far below this.
const META_MAX_BYTES = 256 * 1024 * 1024;

/** Facts about one track; a key set to null in a patch is removed. */
export type MediaMetaData = Record<string, unknown>;

export interface MediaMetaEntry {
  platform: string;
  musicId: string;
  data: MediaMetaData;
  updatedAt: number;
}

interface MediaMetaDocument {
  entries: Record<string, MediaMetaEntry>;
}

export interface DownloadData {
  path: string;
  quality: string;
}

export interface AssociatedLyric {
  musicItem: unknown;
  rawLrc: string;
  translation?: string;
}

export interface MetaChange {
  platform: string;
  musicId: string;
  meta: MediaMetaData | null;
}

export type MetaChangeListener = (change: MetaChange) => void;

export interface TrackRef {
  platform: string;
  musicId: string;
}

/** The operations other windows' code reaches through the registry. */
export interface MediaMetaService {
  getMeta(platform: string, musicId: string | number): Promise<MediaMetaData | null>;
  batchGetMeta(items: readonly TrackRef[]): Promise<Array<[string, MediaMetaData]>>;
  setMeta(platform: string, musicId: string | number, patch: MediaMetaData): Promise<void>;
  deleteMeta(platform: string, musicId: string | number): Promise<void>;
  queryByField(field: string): Promise<Array<TrackRef & { meta: MediaMetaData }>>;
  onMetaChanged(listener: MetaChangeListener): () => void;
}

export interface MediaMetaStore extends MediaMetaService {
  getDownloadData(platform: string, musicId: string | number): Promise<DownloadData | null>;
  getAllDownloaded(): Promise<Array<TrackRef & DownloadData>>;
  getMetaByDownloadPath(path: string): Promise<TrackRef | null>;
  getAssociatedLyric(platform: string, musicId: string | number): Promise<AssociatedLyric | null>;
  /** Writes pending changes now (tests, shutdown). */
  flush(): Promise<void>;
}

/** The same key the play queue and the sheets use for a track. */
export function metaKey(platform: string, musicId: string | number): string {
  return `${platform}\u0000${String(musicId)}`;
}

function copy<T>(value: T): T {
  return structuredClone(value);
}

function isDownloadData(value: unknown): value is DownloadData {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as DownloadData).path === 'string' &&
    (value as DownloadData).path !== ''
  );
}

// Download paths on Windows are case-insensitive; everywhere else two spellings are two files.
function samePath(a: string, b: string): boolean {
  return currentPathSyntax() === 'windows' ? a.toLowerCase() === b.toLowerCase() : a === b;
}

export function createMediaMetaStore(
  file: JsonFileStore<MediaMetaDocument> = new JsonFileStore(
    () => userDataPath(FILE_NAME),
    () => ({ entries: {} }),
    { maxBytes: META_MAX_BYTES, label: '歌曲信息' },
  ),
): MediaMetaStore {
  const listeners = new Set<MetaChangeListener>();

  async function entries(): Promise<Record<string, MediaMetaEntry>> {
    const document = await file.load();
    // A file edited by hand may hold anything under "entries".
    if (typeof document.entries !== 'object' || document.entries === null || Array.isArray(document.entries))
      document.entries = {};
    return document.entries;
  }

  function emit(change: MetaChange): void {
    for (const listener of Array.from(listeners)) {
      try {
        listener(change);
      } catch (error) {
        console.error('[mediaMeta] listener error:', error);
      }
    }
  }

  async function fieldOf<T>(platform: string, musicId: string | number, field: string): Promise<T | null> {
    const value = (await entries())[metaKey(platform, musicId)]?.data?.[field];
    return value === undefined || value === null ? null : copy(value as T);
  }

  return {
    async getMeta(platform, musicId) {
      const entry = (await entries())[metaKey(platform, musicId)];
      return entry ? copy(entry.data) : null;
    },

    async batchGetMeta(items) {
      const all = await entries();
      const found: Array<[string, MediaMetaData]> = [];
      for (const { platform, musicId } of items) {
        const key = metaKey(platform, musicId);
        const entry = all[key];
        if (entry) found.push([key, copy(entry.data)]);
      }
      return found;
    },

    async setMeta(platform, musicId, patch) {
      const all = await entries();
      // No await from here on: two patches of one track apply in call order.
      const key = metaKey(platform, musicId);
      const entry = (all[key] ??= { platform, musicId: String(musicId), data: {}, updatedAt: 0 });
      if (typeof entry.data !== 'object' || entry.data === null) entry.data = {};
      for (const [field, value] of Object.entries(patch)) {
        if (value === null) delete entry.data[field];
        else entry.data[field] = copy(value);
      }
      entry.updatedAt = Date.now();
      file.scheduleSave();
      emit({ platform, musicId: String(musicId), meta: copy(entry.data) });
    },

    async deleteMeta(platform, musicId) {
      const all = await entries();
      const key = metaKey(platform, musicId);
      if (key in all) {
        delete all[key];
        file.scheduleSave();
      }
      emit({ platform, musicId: String(musicId), meta: null });
    },

    async queryByField(field) {
      const found: Array<TrackRef & { meta: MediaMetaData }> = [];
      for (const entry of Object.values(await entries())) {
        const value = entry.data?.[field];
        if (value !== undefined && value !== null)
          found.push({ platform: entry.platform, musicId: entry.musicId, meta: copy(entry.data) });
      }
      return found;
    },

    onMetaChanged(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },

    getDownloadData(platform, musicId) {
      return fieldOf<DownloadData>(platform, musicId, 'downloadData');
    },

    async getAllDownloaded() {
      const found: Array<TrackRef & DownloadData> = [];
      for (const entry of Object.values(await entries())) {
        const download = entry.data?.downloadData;
        if (isDownloadData(download))
          found.push({
            platform: entry.platform,
            musicId: entry.musicId,
            path: download.path,
            quality: download.quality,
          });
      }
      return found;
    },

    async getMetaByDownloadPath(path) {
      for (const entry of Object.values(await entries())) {
        const download = entry.data?.downloadData;
        if (isDownloadData(download) && samePath(download.path, path))
          return { platform: entry.platform, musicId: entry.musicId };
      }
      return null;
    },

    getAssociatedLyric(platform, musicId) {
      return fieldOf<AssociatedLyric>(platform, musicId, 'associatedLyric');
    },

    async flush() {
      await file.flush();
    },
  };
}
