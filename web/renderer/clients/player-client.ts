import { useAtomValue } from 'jotai';
import { isMusicItemLike, type SlimMusicItem } from '@infra/music-sheet';
import {
  currentMusicAtom,
  playerStateAtom,
  progressAtom,
  qualityAtom,
  repeatModeAtom,
  sourceFallbackInfo,
  speedAtom,
  volumeAtom,
  type PlaybackProgress,
  type PlayerState,
  type QualityKey,
  type RepeatMode,
  type SourceFallbackInfo,
  type SourcePlugins,
} from '@web/player';
import type { LyricMusicItem } from '@web/lyrics';
import {
  matchOnPlugin,
  type CallPluginMethodOptions,
  type PluginDelegate,
} from '@web/sources/plugin-manager';
import { showToast } from '../overlays';
import { i18nClient } from './i18n-client';
import { pluginClient } from './plugin-client';

// The plugin manager as the player uses it: the client's lookups on its atoms, the service's media
// resolution, and the match of a track on another catalog's source.
export const pluginSources: SourcePlugins = {
  getPluginByPlatform: async (platform) => (await pluginClient.waitForPluginByPlatform(platform)) ?? null,
  getSortedSupportedPlugin: (method) => pluginClient.getSortedSupportedPlugin(method),
  getMediaSource: async (options) => {
    const answer = await pluginClient.adapters.getMediaSource(options);
    if (!answer) return null;
    const { sourceMusic, ...media } = answer;
    return isMusicItemLike(sourceMusic) ? { ...media, sourceMusic } : media;
  },
  callPluginMethod: (options) => pluginClient.callPluginMethod(options),
  matchOnPlugin: async (item, target, limitMs, signal) => {
    const call = (options: CallPluginMethodOptions) => pluginClient.callPluginMethod(options);
    const found = await matchOnPlugin(item, target as PluginDelegate, limitMs, call, signal);
    return isMusicItemLike(found) ? found : null;
  },
};

/** The lyric of a track, with the plugin manager's linked and matched lyrics. */
export const pluginLyrics = {
  getLyric: (item: LyricMusicItem) => pluginClient.adapters.getLyric(item),
};

/** The player's warnings, by translation key. */
export function playerToast(key: string, params?: Record<string, string>, durationMs?: number): void {
  showToast(i18nClient.t(key, params), { type: 'warn', duration: durationMs });
}

export function useCurrentMusic(): SlimMusicItem | null {
  return useAtomValue(currentMusicAtom);
}

export function usePlayerState(): PlayerState {
  return useAtomValue(playerStateAtom);
}

export function useRepeatMode(): RepeatMode {
  return useAtomValue(repeatModeAtom);
}

export function useProgress(): PlaybackProgress {
  return useAtomValue(progressAtom);
}

export function useVolume(): number {
  return useAtomValue(volumeAtom);
}

export function useSpeed(): number {
  return useAtomValue(speedAtom);
}

export function useQuality(): QualityKey {
  return useAtomValue(qualityAtom);
}

export function useSourceFallbackInfo(): SourceFallbackInfo | null {
  return useAtomValue(sourceFallbackInfo);
}
