// What lyric resolution and the local source's cover lookup get from the manager: the installed
// sources to ask, the window's media metadata and configuration, and the host's files and HTTP.
import type { LyricContext } from './lyric';
import { readText } from './plugin-files';
import type { PluginManagerDeps } from './plugin-manager';
import type { CallPluginMethod, LocalPluginHost } from './types';

export interface TrackFactsSource {
  deps: PluginManagerDeps;
  call: CallPluginMethod;
  searchPlugins(type: string): { platform: string }[];
}

async function metaField(deps: PluginManagerDeps, platform: string, id: string, name: string) {
  return ((await deps.mediaMeta().getMeta(platform, id)) ?? {})[name] ?? null;
}

export function lyricContext({ deps, call, searchPlugins }: TrackFactsSource): LyricContext {
  return {
    callPluginMethod: call,
    getDownloadData: (platform, id) =>
      metaField(deps, platform, id, 'downloadData') as Promise<{ path?: string } | null>,
    getAssociatedLyric: (platform, id) =>
      metaField(deps, platform, id, 'associatedLyric') as Promise<{ rawLrc?: string } | null>,
    setMeta: (platform, id, patch) => deps.mediaMeta().setMeta(platform, id, patch),
    getRawMusicItem: (platform, id) => deps.getRawMusicItem(platform, id),
    listLyricSearchPlugins: () => searchPlugins('lyric'),
    isAutoMatchEnabled: async () => (await deps.readConfig('lyric.autoMatch')) !== false,
    fileExists: async (path) => (await deps.invoke<unknown>('fs_is_file', { path })) === true,
    readTextFile: (path) => readText(deps.invoke, path),
    httpGetText: async (url, timeoutMs) => {
      // The address comes from a script: it gets the same reach as the script's own requests.
      const answer = await deps.invoke<{ body?: unknown }>('http_request', {
        url,
        options: { method: 'GET', timeout: timeoutMs },
        scriptRequest: true,
      });
      if (typeof answer?.body !== 'string') throw new Error('Empty response');
      return answer.body;
    },
    fetchText: (url, timeoutMs) => deps.fetchText(url, timeoutMs),
  };
}

export function localPluginHost({ deps, call, searchPlugins }: TrackFactsSource): LocalPluginHost {
  return {
    callPluginMethod: call,
    listMusicSearchPlugins: () => searchPlugins('music'),
    isAutoMatchCoverEnabled: async () => (await deps.readConfig('playMusic.autoMatchCover')) !== false,
    getMatchedArtwork: async (platform, id) => {
      const stored = await metaField(deps, platform, id, 'matchedArtwork');
      return typeof stored === 'string' && stored ? stored : null;
    },
    saveMatchedArtwork: async (platform, id, address) => {
      await deps.mediaMeta().setMeta(platform, id, { matchedArtwork: address });
    },
  };
}
