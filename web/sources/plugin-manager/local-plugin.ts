// The built-in source of the user's own files, as far as playing and covers need it; the local
// library brings the full one (tags, embedded covers, imports).
import { toAssetUrl } from '@infra/storage';
import { matchCover } from './cover-match';
import type { LocalPluginHost, BuiltinPlugin, MusicItemLike } from './types';
import { LOCAL_PLATFORM } from './types';

export interface LocalPlugin extends BuiltinPlugin {
  setHost(host: LocalPluginHost): void;
}

export function createLocalPlugin(): LocalPlugin {
  let host: LocalPluginHost | null = null;
  return {
    platform: LOCAL_PLATFORM,
    _path: '',
    setHost(next: LocalPluginHost) {
      host = next;
    },
    getMediaSource(item: MusicItemLike, quality?: string) {
      const path = typeof item?.localPath === 'string' ? item.localPath : '';
      const url = path ? toAssetUrl(path) : typeof item?.url === 'string' ? item.url : '';
      return url ? { url, quality } : null;
    },
    getLyric: () => null,
    importMusicItem: () => null,
    importMusicSheet: () => [],
    async getMusicInfo(item: MusicItemLike) {
      if (!host || !item || item.artwork || item.id === undefined) return null;
      try {
        const artwork = await matchCover(item, host);
        return artwork ? { artwork } : null;
      } catch {
        return null;
      }
    },
  };
}
