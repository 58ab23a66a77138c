import { useAtomValue } from 'jotai';
import type { SlimMusicItem } from '@infra/music-sheet';
import { getService } from '@infra/index';
import {
  currentMusicAtom,
  playerStateAtom,
  progressAtom,
  qualityAtom,
  repeatModeAtom,
  sourceFallbackInfo,
  speedAtom,
  volumeAtom,
  type MediaSourceAnswer,
  type MediaSourceRequest,
  type PlaybackProgress,
  type PlayerState,
  type PluginCallOptions,
  type QualityKey,
  type RepeatMode,
  type SourceDelegate,
  type SourceFallbackInfo,
  type SourcePlugins,
} from '@web/player';
import { LxRuntimeError } from '@web/sources';
import { showToast } from '../overlays';
import { i18nClient } from './i18n-client';

const PLUGIN_MANAGER_KEY = '@infra/plugin-manager';

interface PluginDelegateRecord extends SourceDelegate {
  sourceHash?: string;
}

interface PluginMetaRecord {
  enabled?: boolean;
  order?: number;
}

// The parts of the plugin manager's service the player reaches.
interface PluginManagerService {
  getAllPlugins(): Promise<PluginDelegateRecord[]>;
  getAllPluginMeta(): Promise<Record<string, PluginMetaRecord>>;
  getActiveSourceHash(): Promise<string> | string;
  getMediaSource(options: MediaSourceRequest): Promise<MediaSourceAnswer | null | undefined>;
  callPluginMethod(options: PluginCallOptions): Promise<unknown>;
  getLyric(
    item: unknown,
  ): Promise<{ rawLrc?: string | null; lrc?: string | null; translation?: string | null } | null>;
}

function pluginManager(): PluginManagerService | undefined {
  return getService<PluginManagerService>(PLUGIN_MANAGER_KEY);
}

function requirePluginManager(): PluginManagerService {
  const service = pluginManager();
  if (!service) throw new LxRuntimeError('plugin-not-found');
  return service;
}

async function pluginState() {
  const service = pluginManager();
  if (!service) return { list: [], meta: {}, active: '' };
  const [list, meta, active] = await Promise.all([
    service.getAllPlugins(),
    service.getAllPluginMeta(),
    service.getActiveSourceHash(),
  ]);
  return { list, meta, active };
}

const isEnabled = (meta: Record<string, PluginMetaRecord>, hash: string) => meta[hash]?.enabled !== false;
const serves = (delegate: SourceDelegate, platform: string) =>
  delegate.platform === platform || delegate.lxSourceKey === platform;

// The source lookups the player needs, read from the plugin manager's service at each call so that
// a manager installed after the player starts is used at once.
export const pluginSources: SourcePlugins = {
  async getPluginByPlatform(platform) {
    const { list, meta, active } = await pluginState();
    const serving = list.filter((delegate) => serves(delegate, platform));
    return (
      serving.find((delegate) => active !== '' && delegate.sourceHash === active) ??
      serving.find((delegate) => isEnabled(meta, delegate.hash)) ??
      serving[0] ??
      null
    );
  },
  async getSortedSupportedPlugin(method) {
    const { list, meta } = await pluginState();
    const order = (delegate: SourceDelegate) => meta[delegate.hash]?.order ?? Infinity;
    return list
      .filter((delegate) => delegate.supportedMethod?.includes(method) && isEnabled(meta, delegate.hash))
      .map((delegate, index) => ({ delegate, index }))
      .sort((a, b) => order(a.delegate) - order(b.delegate) || a.index - b.index)
      .map(({ delegate }) => delegate);
  },
  getMediaSource: (options) => requirePluginManager().getMediaSource(options),
  callPluginMethod: (options) => requirePluginManager().callPluginMethod(options),
  // No cross-catalog matcher yet: sources of other catalogs find no match.
  matchOnPlugin: async () => null,
};

/** The lyric of a track through the plugin manager; none while no manager is installed. */
export const pluginLyrics = {
  getLyric: async (item: unknown) => (await pluginManager()?.getLyric(item)) ?? null,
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
