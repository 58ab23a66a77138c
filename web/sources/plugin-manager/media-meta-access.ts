// The facts the plugin manager remembers per track (a lyric tied to it, a cover found for it) and
// reads (where its download lies). They belong to the window's media-metadata service; until that
// service is installed, the same document is kept here with the same file and keys.
import { getService } from '@infra/index';
import { musicItemKey } from '@infra/music-sheet';
import { JsonFileStore, userDataPath } from '@infra/storage';

export const MEDIA_META_KEY = '@infra/media-meta' as const;
const MEDIA_META_FILE = 'ulvo-player-data/media-meta.json';

type Data = Record<string, unknown>;

export interface MediaMetaAccess {
  getMeta(platform: string, musicId: string): Promise<Data | null> | Data | null;
  setMeta(platform: string, musicId: string, patch: Data): Promise<void> | void;
}

interface Entry {
  platform: string;
  musicId: string;
  data: Data;
  updatedAt: number;
}

interface Document {
  entries: Record<string, Entry>;
}

export function createMediaMetaFallback(
  store = new JsonFileStore<Document>(
    () => userDataPath(MEDIA_META_FILE),
    () => ({ entries: {} }),
  ),
): MediaMetaAccess {
  return {
    async getMeta(platform, musicId) {
      const document = await store.load();
      const entry = document.entries[musicItemKey({ platform, id: musicId })];
      return entry ? (structuredClone(entry.data) as Data) : null;
    },
    async setMeta(platform, musicId, patch) {
      const document = await store.load();
      const key = musicItemKey({ platform, id: musicId });
      const entry = document.entries[key] ?? { platform, musicId, data: {}, updatedAt: 0 };
      for (const [field, value] of Object.entries(patch)) {
        if (value === null) delete entry.data[field];
        else entry.data[field] = value;
      }
      entry.updatedAt = Date.now();
      document.entries[key] = entry;
      store.scheduleSave();
    },
  };
}

let fallback: MediaMetaAccess | null = null;

/** The window's media-metadata service, or the stand-in while it is missing. */
export function mediaMetaAccess(): MediaMetaAccess {
  const service = getService<MediaMetaAccess>(MEDIA_META_KEY);
  if (service) return service;
  fallback ??= createMediaMetaFallback();
  return fallback;
}
