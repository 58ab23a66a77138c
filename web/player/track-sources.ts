import { isRadioItem, type MusicItem } from '@infra/music-sheet';
import { LxRuntimeError, sanitizeLxFailure, toLxFailure, withScriptName } from '@web/sources';
import type { AlternativeJob } from './alternative-pool';
import { logPlayback } from './playback-log';
import type { MediaSource } from './player-state';
import { QUALITY_KEYS, type QualityKey } from './player-records';
import { PlaybackError, monotonicNow, remainingMs, runInWindow, type TimeWindow } from './time-window';

export type TrackSourceProvider = 'radio' | 'downloaded' | 'netease-account' | 'plugin';

/** A playable address with the item it belongs to and where it came from. */
export interface TrackSource {
  media: MediaSource;
  music: MusicItem;
  provider: TrackSourceProvider;
  hash?: string;
  alternate?: boolean;
}

/** What the player needs to know of a source script's delegate. */
export interface SourceDelegate {
  hash: string;
  platform: string;
  /** The name the script gives itself, shown when it fails. */
  sourceName?: string;
  lxSourceKey?: string;
  supportedMethod?: string[];
  supportedSearchType?: string[];
}

export interface MediaSourceRequest {
  hash: string;
  musicItem: MusicItem;
  quality: string;
  qualityOrder: string[];
  qualityFallbackOrder: string;
  retryTransient: boolean;
  exactSource: boolean;
  budgetMs: number;
  signal: AbortSignal;
  onPluginAttempt?: (hash: string) => void;
  onFailure?: (failure: unknown) => void;
}

export interface MediaSourceAnswer extends MediaSource {
  resolvedPluginHash?: string;
  sourceMusic?: MusicItem;
}

export interface PluginCallOptions {
  hash?: string;
  platform?: string;
  method: string;
  args: unknown[];
  timeoutMs?: number;
  signal?: AbortSignal;
}

type MaybeAsync<T> = T | Promise<T>;

/** The plugin manager as the player uses it: lookups, media resolution and the cross-source match. */
export interface SourcePlugins {
  getPluginByPlatform(platform: string): MaybeAsync<SourceDelegate | null | undefined>;
  /** Enabled delegates offering the method, in the user's order. */
  getSortedSupportedPlugin(method: string): MaybeAsync<SourceDelegate[]>;
  getMediaSource(options: MediaSourceRequest): Promise<MediaSourceAnswer | null | undefined>;
  callPluginMethod(options: PluginCallOptions): Promise<unknown>;
  matchOnPlugin(
    item: MusicItem,
    target: SourceDelegate,
    limitMs: number,
    signal?: AbortSignal,
  ): Promise<MusicItem | null | undefined>;
}

export interface DownloadedCopies {
  isDownloaded(item: MusicItem): MaybeAsync<{ path: string; quality?: string } | null | undefined>;
  removeDownload(platform: string, id: string, deleteFile: false): MaybeAsync<void>;
}

export interface LocalFiles {
  isFile(path: string): Promise<boolean>;
  pathToAssetUrl(path: string): string;
}

/** A station's stream lines, best first. */
export interface RadioStreams {
  resolveStreams(item: MusicItem, signal: AbortSignal): Promise<MediaSource[]>;
}

export interface AccountAddresses {
  getMusicUrl(id: string, quality: string): Promise<MediaSource | null | undefined>;
}

export interface TrackSourceDeps {
  plugins: SourcePlugins;
  /** Absent until the downloads, the radio and the signed-in account exist: those providers pass. */
  downloads?: DownloadedCopies;
  files?: LocalFiles;
  radio?: RadioStreams;
  account?: AccountAddresses;
  getRawMusicItem(platform: string, id: string): Promise<MusicItem | null>;
  getQueueRawItem(item: MusicItem): MusicItem | null;
  getConfig(key: string): unknown;
  currentQuality(): QualityKey;
}

export interface ResolveOptions {
  explicitQuality?: boolean;
  onPluginAttempt?: (hash: string) => void;
}

export interface PluginResolveOptions {
  fixedQuality?: boolean;
  exactSource?: boolean;
  onPluginAttempt?: (hash: string) => void;
}

const CHAIN_MS = 8000;
const ACCOUNT_MS = 2500;
const MATCH_MS = 4000;
const ALTERNATIVE_RESOLVE_MS = 6000;
const LOCAL_PLATFORM = '本地';

function isCancelled(error: unknown): boolean {
  return error instanceof LxRuntimeError && error.failure.code === 'cancelled';
}

function failureRecord(error: unknown): unknown {
  if (error instanceof PlaybackError) return { code: error.kind };
  return toLxFailure(error);
}

function scriptErrorIn(failure: unknown): string | undefined {
  const text = (failure as { scriptError?: unknown } | null | undefined)?.scriptError;
  return typeof text === 'string' ? text : undefined;
}

function withoutPluginFields(answer: MediaSourceAnswer): MediaSource {
  const media: MediaSource = { ...answer };
  delete media.resolvedPluginHash;
  delete media.sourceMusic;
  return media;
}

/** Delegates of one catalog: equal LX keys when both have one, else the candidate serves the platform. */
export function isSameCatalog(
  candidate: SourceDelegate,
  platform: string,
  serving: SourceDelegate | null | undefined,
): boolean {
  if (serving?.lxSourceKey && candidate.lxSourceKey) return serving.lxSourceKey === candidate.lxSourceKey;
  return candidate.platform === platform || candidate.lxSourceKey === platform;
}

function searchesMusic(delegate: SourceDelegate): boolean {
  if (!delegate.supportedMethod?.includes('search')) return false;
  return !delegate.supportedSearchType || delegate.supportedSearchType.includes('music');
}

// Turns a music item into a playable address: a fixed chain of providers, the alternatives the
// attempt pipeline may switch to, and the one refresh of an expired address.
/** A delivered quality that is a known one and not the one asked for. */
function isOtherQuality(delivered: unknown, asked: string): boolean {
  return (
    typeof delivered === 'string' &&
    (QUALITY_KEYS as readonly string[]).includes(delivered) &&
    delivered !== asked
  );
}

export class TrackSources {
  constructor(private readonly deps: TrackSourceDeps) {}

  async getPlayableMusicItem(item: MusicItem): Promise<MusicItem> {
    const raw = await this.deps.getRawMusicItem(item.platform, String(item.id)).catch(() => null);
    return raw ?? this.deps.getQueueRawItem(item) ?? item;
  }

  resolveTrackSource(
    item: MusicItem,
    quality: QualityKey,
    window: TimeWindow,
    options: ResolveOptions = {},
  ): Promise<TrackSource | null> {
    return runInWindow(window, CHAIN_MS, async (chain) => {
      if (isRadioItem(item)) return this.resolveRadio(item, chain);
      const local = await this.tryLocalSource(item, options.explicitQuality ? quality : null, chain.signal);
      if (local) return { media: local, music: item, provider: 'downloaded' };
      if (item.platform === 'wy') {
        const account = await this.resolveAccount(item, quality, chain);
        if (account) return account;
      }
      const hash = await this.pickPluginHash(item);
      if (hash === null) throw new LxRuntimeError('plugin-not-found');
      return this.resolvePluginSource(item, quality, hash, chain, {
        onPluginAttempt: options.onPluginAttempt,
      });
    });
  }

  async tryLocalSource(
    item: MusicItem,
    requiredQuality: string | null,
    signal: AbortSignal,
  ): Promise<MediaSource | null> {
    const { downloads, files } = this.deps;
    if (!downloads || !files) return null;
    const copy = await downloads.isDownloaded(item);
    if (!copy || signal.aborted) return null;
    if (requiredQuality !== null && copy.quality !== requiredQuality) return null;
    if (!(await files.isFile(copy.path).catch(() => false))) {
      // The file went away behind our back: forget the record, keep whatever else is on disk.
      await Promise.resolve(downloads.removeDownload(item.platform, String(item.id), false)).catch(() => {});
      return null;
    }
    return { url: files.pathToAssetUrl(copy.path), quality: copy.quality };
  }

  async resolvePluginSource(
    item: MusicItem,
    quality: string,
    hash: string,
    window: TimeWindow,
    options: PluginResolveOptions = {},
  ): Promise<TrackSource> {
    const budgetMs = remainingMs(window);
    if (budgetMs <= 0) throw new PlaybackError('timeout');
    const started = monotonicNow();
    let kept: unknown;
    const whenMissing = this.deps.getConfig('playMusic.whenQualityMissing');
    // "skip" plays the chosen quality or nothing: the track then fails and the error policy moves on.
    const onlyThisQuality = options.fixedQuality === true || whenMissing === 'skip';
    const answer = await this.deps.plugins.getMediaSource({
      hash,
      musicItem: item,
      quality,
      qualityOrder: onlyThisQuality ? [quality] : [...QUALITY_KEYS],
      qualityFallbackOrder: whenMissing === 'higher' ? 'higher' : 'lower',
      retryTransient: !options.fixedQuality,
      exactSource: options.exactSource === true,
      budgetMs,
      signal: window.signal,
      onPluginAttempt: options.onPluginAttempt,
      onFailure: (failure) => (kept = failure),
    });
    logPlayback('resolve-result', {
      hash,
      requestedQuality: quality,
      resolvedQuality: answer?.quality,
      hasSource: Boolean(answer?.url),
      failure: kept,
      elapsedMs: Math.round(monotonicNow() - started),
    });
    if (!answer?.url) {
      const error = new LxRuntimeError(sanitizeLxFailure(kept) ?? 'no-url', undefined, scriptErrorIn(kept));
      throw withScriptName(error, await this.scriptName(hash));
    }
    if (whenMissing === 'skip' && isOtherQuality(answer.quality, quality))
      throw new LxRuntimeError('unsupported-quality');
    return {
      // An address a script returned reaches this machine or the local network only when the user
      // allows scripts there; the relay decides on the address it actually connects to.
      media: { ...withoutPluginFields(answer), publicOnly: !this.privateNetworkAllowed() },
      music: answer.sourceMusic ?? item,
      provider: 'plugin',
      hash: answer.resolvedPluginHash ?? hash,
    };
  }

  async alternativeSources(
    item: MusicItem,
    actionId: number,
    canUseHash: (hash: string) => boolean,
  ): Promise<AlternativeJob<TrackSource>[]> {
    const { plugins } = this.deps;
    const serving = await plugins.getPluginByPlatform(item.platform);
    const candidates = (await plugins.getSortedSupportedPlugin('getMediaSource'))
      .filter((delegate) => delegate.platform !== LOCAL_PLATFORM && canUseHash(delegate.hash))
      .map((delegate) => ({ delegate, sameCatalog: isSameCatalog(delegate, item.platform, serving) }))
      .filter(({ delegate, sameCatalog }) => sameCatalog || searchesMusic(delegate));
    const ordered = [
      ...candidates.filter((entry) => entry.sameCatalog),
      ...candidates.filter((entry) => !entry.sameCatalog),
    ];
    return ordered.map(
      ({ delegate, sameCatalog }) =>
        (window: TimeWindow) =>
          this.runAlternative(item, delegate, sameCatalog, actionId, canUseHash, window),
    );
  }

  async refreshTrackSource(
    source: TrackSource,
    window: TimeWindow,
    actionId: number,
  ): Promise<TrackSource | null> {
    if (source.provider === 'downloaded' || source.provider === 'radio') return null;
    if (source.music.platform === LOCAL_PLATFORM) return null;
    logPlayback('retry-refresh-source', { actionId, provider: source.provider, hash: source.hash });
    const quality = source.media.quality ?? this.deps.currentQuality();
    if (source.provider === 'netease-account') {
      const answer = await this.deps.account?.getMusicUrl(String(source.music.id), quality);
      return answer?.url ? { ...source, media: { ...source.media, ...answer } } : null;
    }
    if (!source.hash) return null;
    const fresh = await this.resolvePluginSource(source.music, quality, source.hash, window, {
      exactSource: true,
      fixedQuality: true,
    });
    return { ...fresh, alternate: source.alternate };
  }

  private privateNetworkAllowed(): boolean {
    return this.deps.getConfig('plugin.allowPrivateNetwork') === true;
  }

  private async resolveRadio(item: MusicItem, window: TimeWindow): Promise<TrackSource | null> {
    const lines = (await this.deps.radio?.resolveStreams(item, window.signal)) ?? [];
    const first = lines[0];
    return first ? { media: { ...first, publicOnly: true }, music: item, provider: 'radio' } : null;
  }

  private async resolveAccount(
    item: MusicItem,
    quality: QualityKey,
    window: TimeWindow,
  ): Promise<TrackSource | null> {
    const account = this.deps.account;
    if (!account) return null;
    try {
      const answer = await runInWindow(window, ACCOUNT_MS, () =>
        account.getMusicUrl(String(item.id), quality),
      );
      return answer?.url ? { media: answer, music: item, provider: 'netease-account' } : null;
    } catch (error) {
      if (window.signal.aborted || isCancelled(error)) throw error;
      logPlayback('resolve-account-failed', { failure: failureRecord(error) }, 'warn');
      return null;
    }
  }

  private async scriptName(hash: string): Promise<string | undefined> {
    try {
      const offering = await this.deps.plugins.getSortedSupportedPlugin('getMediaSource');
      return offering.find((delegate) => delegate.hash === hash)?.sourceName;
    } catch {
      return undefined;
    }
  }

  private async pickPluginHash(item: MusicItem): Promise<string | null> {
    const { plugins } = this.deps;
    const serving = await plugins.getPluginByPlatform(item.platform);
    const offering = await plugins.getSortedSupportedPlugin('getMediaSource');
    const own = serving ? offering.find((delegate) => delegate.hash === serving.hash) : undefined;
    const chosen = own ?? offering.find((delegate) => isSameCatalog(delegate, item.platform, serving));
    return chosen?.hash ?? null;
  }

  private async runAlternative(
    item: MusicItem,
    delegate: SourceDelegate,
    sameCatalog: boolean,
    actionId: number,
    canUseHash: (hash: string) => boolean,
    window: TimeWindow,
  ): Promise<TrackSource | null> {
    const { hash } = delegate;
    if (!canUseHash(hash)) return null;
    const started = monotonicNow();
    logPlayback('retry-start', { actionId, hash, sameCatalog });
    try {
      let target: MusicItem = item;
      if (!sameCatalog) {
        const limit = Math.min(MATCH_MS, remainingMs(window));
        const matched = await this.deps.plugins.matchOnPlugin(item, delegate, limit, window.signal);
        if (!matched) {
          logPlayback('retry-no-match', { actionId, hash });
          return null;
        }
        target = matched;
      }
      const source = await runInWindow(window, ALTERNATIVE_RESOLVE_MS, (resolveWindow) =>
        this.resolvePluginSource(target, 'standard', hash, resolveWindow, { exactSource: true }),
      );
      logPlayback('retry-source-ready', { actionId, hash, elapsedMs: Math.round(monotonicNow() - started) });
      return { ...source, alternate: true };
    } catch (error) {
      if (!window.signal.aborted && !isCancelled(error)) {
        logPlayback(
          'retry-failed',
          { actionId, hash, failure: failureRecord(error), elapsedMs: Math.round(monotonicNow() - started) },
          'warn',
        );
      }
      return null;
    }
  }
}
