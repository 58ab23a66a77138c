import { zhCNResource, type Resource } from '@web/i18n';
import { invoke } from '@infra/index';
import {
  AUDIO_EXTENSIONS,
  LOCAL_PLATFORM,
  displayPathText,
  importTrackId,
  localPathOf,
} from '@infra/local-music';
import { basename, dirname, fileStem, joinPath, pathToFileUrl, toAssetUrl } from '@infra/storage';
import { findAcrossPlugins as findAcrossSources } from './matching';
import type { LocalPluginHost, MusicItemLike } from './types';

type MusicItem = MusicItemLike;

type HostInvoke = <T>(command: string, args: Record<string, unknown>) => Promise<T>;

const MISS_MEMORY_MS = 5 * 60 * 1000;
const MISS_MEMORY_KEYS = 128;
const PICTURE_EXTENSIONS = ['.jpg', '.jpeg', '.png', '.webp', '.JPG', '.JPEG', '.PNG', '.WEBP'];
const FOLDER_PICTURE_NAMES = ['cover', 'Cover', 'folder', 'Folder'];

function translation(path: string, fallback: string): string {
  let node: string | Resource | undefined = zhCNResource;
  for (const part of path.split('.')) node = typeof node === 'object' ? node[part] : undefined;
  return typeof node === 'string' ? node : fallback;
}

function trimmedText(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  return trimmed === '' ? null : trimmed;
}

/** The local source: the plugin method set and the two members its delegate is built from. */
export interface LocalPlugin {
  platform: string;
  _path: string;
  [member: string]: unknown;
  /** Called by the plugin manager when it starts; without a host covers are never matched. */
  setHost(host: LocalPluginHost): void;
  getMediaSource(item: MusicItem): Promise<{ url: string } | null>;
  getLyric(item: MusicItem): Promise<{ rawLrc: string } | null>;
  importMusicItem(path: string): Promise<MusicItem>;
  importMusicSheet(folder: string): Promise<MusicItem[]>;
  getMusicInfo(item: MusicItem): Promise<{ artwork: string } | null>;
}

export interface LocalPluginOptions {
  invoke?: HostInvoke;
  now?: () => number;
  findAcrossPlugins?: typeof findAcrossSources;
}

// The built-in source of the files on this computer: it plays them, reads their embedded lyric
// and cover, and imports files and folders into sheets.
export function createLocalPlugin(options: LocalPluginOptions = {}): LocalPlugin {
  let host: LocalPluginHost | null = null;
  const findAcrossPlugins = options.findAcrossPlugins ?? findAcrossSources;
  const hostInvoke = options.invoke ?? invoke;
  const now = options.now ?? (() => Date.now());
  // When a track's cover was last searched for in vain, by platform, NUL, id; oldest first.
  const misses = new Map<string, number>();

  async function embeddedCover(path: string): Promise<string | null> {
    try {
      const cover = await hostInvoke<string | null>('local_export_cover', { filePath: path });
      return typeof cover === 'string' && cover !== '' ? cover : null;
    } catch {
      return null;
    }
  }

  async function pictureBeside(path: string): Promise<string | null> {
    const folder = dirname(path);
    for (const base of [fileStem(basename(path)), ...FOLDER_PICTURE_NAMES]) {
      for (const extension of PICTURE_EXTENSIONS) {
        const candidate = joinPath(folder, base + extension);
        try {
          if (await hostInvoke<boolean>('fs_is_file', { path: candidate })) return candidate;
        } catch {
          // a refused check counts as no picture
        }
      }
    }
    return null;
  }

  function rememberMiss(key: string): void {
    misses.delete(key);
    misses.set(key, now());
    if (misses.size > MISS_MEMORY_KEYS) misses.delete(misses.keys().next().value as string);
  }

  async function matchCover(
    matcher: LocalPluginHost,
    item: MusicItem,
    platform: string,
    id: string,
  ): Promise<{ artwork: string } | null> {
    const key = `${platform}\u0000${id}`;
    const missedAt = misses.get(key);
    if (missedAt !== undefined && now() - missedAt < MISS_MEMORY_MS) return null;
    let artwork: string | null = null;
    try {
      const match = await findAcrossPlugins<string>({
        musicItem: item,
        plugins: matcher.listMusicSearchPlugins(),
        searchType: 'music',
        callPluginMethod: (call) => matcher.callPluginMethod(call),
        excludeOwnPlatform: true,
        extract: async (candidate, candidatePlatform) => {
          const own = trimmedText(candidate.artwork);
          if (own) return own;
          const info = await matcher.callPluginMethod({
            platform: candidatePlatform,
            method: 'getMusicInfo',
            args: [candidate],
          });
          return info && typeof info === 'object' ? trimmedText((info as MusicItem).artwork) : null;
        },
      });
      artwork = match?.result ?? null;
    } catch {
      // a failed search counts as no match
    }
    if (!artwork) {
      rememberMiss(key);
      return null;
    }
    misses.delete(key);
    await matcher.saveMatchedArtwork(platform, id, artwork).catch(() => undefined);
    return { artwork };
  }

  return {
    platform: LOCAL_PLATFORM,
    _path: '',

    setHost(next) {
      host = next;
    },

    async getMediaSource(item) {
      const path = localPathOf(item);
      return path ? { url: toAssetUrl(path) } : null;
    },

    async getLyric(item) {
      if (typeof item.rawLrc === 'string' && item.rawLrc !== '') return { rawLrc: item.rawLrc };
      const path = localPathOf(item);
      if (!path) return null;
      try {
        const lyric = await hostInvoke<string | null>('local_read_lyric', { filePath: path });
        return typeof lyric === 'string' && lyric.trim() !== '' ? { rawLrc: lyric } : null;
      } catch {
        return null;
      }
    },

    async importMusicItem(path) {
      return importItem(path);
    },

    async importMusicSheet(folder) {
      try {
        const names = await hostInvoke<string[]>('fs_read_dir', { path: folder });
        return names
          .filter((name) => {
            const dot = name.lastIndexOf('.');
            return dot >= 0 && AUDIO_EXTENSIONS.includes(name.slice(dot).toLowerCase());
          })
          .map((name) => importItem(joinPath(folder, name)));
      } catch {
        return [];
      }
    },

    async getMusicInfo(item) {
      if (trimmedText(item.artwork)) return null;
      const path = localPathOf(item);
      if (path) {
        const found = (await embeddedCover(path)) ?? (await pictureBeside(path));
        if (found) return { artwork: toAssetUrl(found) };
      }
      if (!host || item.id === undefined || item.id === null || item.id === '') return null;
      const platform =
        typeof item.platform === 'string' && item.platform !== '' ? item.platform : LOCAL_PLATFORM;
      const id = String(item.id);
      try {
        const stored = trimmedText(await host.getMatchedArtwork(platform, id));
        if (stored) return { artwork: stored };
        if (!(await host.isAutoMatchCoverEnabled())) return null;
      } catch {
        return null;
      }
      return matchCover(host, item, platform, id);
    },
  };
}

function importItem(path: string): MusicItem {
  return {
    id: importTrackId(path),
    platform: LOCAL_PLATFORM,
    title: displayPathText(fileStem(path)) || path,
    artist: translation('media.unknown_artist', '未知歌手'),
    album: translation('media.unknown_album', '未知专辑'),
    duration: null,
    url: pathToFileUrl(path),
    localPath: path,
  };
}
