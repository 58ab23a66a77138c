// Turning a track into a playable address within a time budget: the source redirect, then a walk
// over the qualities with one retry for a transient failure.
import { scriptErrorOf, throwIfAborted, toLxFailure, withTimeout, type LxFailure } from '../failure';
import { matchOnPlugin } from './matching';
import { QUALITY_TO_LX } from './method-hooks';
import type {
  CallPluginMethod,
  GetMediaSourceOptions,
  MediaSourceFailure,
  MediaSourceResult,
  MusicItemLike,
  PluginDelegate,
  PluginMeta,
} from './types';

export const MAX_BUDGET_MS = 30000;
const TRY_LIMIT_MS = 20000;
const RETRY_PAUSE_MS = 150;
const REDIRECT_MATCH_MS = 6000;
const QUALITY_KEYS = ['low', 'standard', 'high', 'super'];
const WALK_ENDERS = new Set(['worker-unavailable', 'worker-stopped', 'plugin-not-found', 'cancelled']);

/** What resolution needs to know of the installed sources. */
export interface SourceDirectory {
  call: CallPluginMethod;
  delegate(hash: string): PluginDelegate | undefined;
  meta(hash: string): PluginMeta;
  findByPlatform(platform: string): PluginDelegate | undefined;
  implementsMethod(hash: string, method: string): boolean;
}

export function budgetOf(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) return MAX_BUDGET_MS;
  return Math.min(MAX_BUDGET_MS, Math.ceil(value));
}

/** The requested quality first, then the fallbacks in the preferred direction, within the allowed. */
export function buildQualityOrder(
  quality: string,
  allowed: readonly string[] | undefined,
  mode?: string,
): string[] {
  const index = QUALITY_KEYS.indexOf(quality);
  if (index < 0) return [quality];
  const higher = QUALITY_KEYS.slice(index + 1);
  const lower = QUALITY_KEYS.slice(0, index).reverse();
  const order = mode === 'higher' ? [quality, ...higher, ...lower] : [quality, ...lower, ...higher];
  return allowed ? order.filter((key) => allowed.includes(key)) : order;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function isTransient(failure: LxFailure): boolean {
  return failure.code === 'network' || (failure.code === 'http-status' && (failure.status ?? 0) >= 500);
}

export interface WalkOptions {
  call: CallPluginMethod;
  hash: string;
  musicItem: MusicItemLike;
  quality: string;
  qualityOrder?: readonly string[];
  qualityFallbackOrder?: string;
  retryTransient?: boolean;
  budgetMs?: number;
  lxQualities?: readonly string[];
  signal?: AbortSignal;
  onFailure?(failure: MediaSourceFailure): void;
}

export async function walkQualities(options: WalkOptions): Promise<MediaSourceResult | null> {
  const { call, hash, musicItem, signal } = options;
  throwIfAborted(signal);
  const deadline = Date.now() + budgetOf(options.budgetMs);
  const timeLeft = () => Math.floor(deadline - Date.now());
  const announced = options.lxQualities;
  const order = buildQualityOrder(options.quality, options.qualityOrder, options.qualityFallbackOrder).filter(
    (key) => !announced?.length || !(key in QUALITY_TO_LX) || announced.includes(QUALITY_TO_LX[key]),
  );
  let recorded: LxFailure = { code: order.length ? 'no-url' : 'unsupported-quality' };
  let failureQuality: string | undefined;
  let scriptError: string | undefined;
  let attempts = 0;
  walk: for (const quality of order) {
    for (let attempt = 0; attempt < 2; attempt++) {
      if (attempt === 1) {
        if (timeLeft() <= RETRY_PAUSE_MS) break;
        await sleep(RETRY_PAUSE_MS);
      }
      throwIfAborted(signal);
      const left = timeLeft();
      if (left <= 0) break walk;
      const limit = Math.min(left, TRY_LIMIT_MS);
      attempts++;
      try {
        const answer = (await withTimeout(
          call({ hash, method: 'getMediaSource', args: [musicItem, quality], timeoutMs: limit, signal }),
          limit,
          signal,
        )) as MediaSourceResult | null;
        if (answer?.url && Date.now() <= deadline) return { ...answer, quality: answer.quality ?? quality };
        if (recorded.code === 'no-url') failureQuality = quality;
        break;
      } catch (error) {
        throwIfAborted(signal);
        const failure = toLxFailure(error);
        if (recorded.status === undefined || failure.status !== undefined) {
          recorded = failure;
          failureQuality = quality;
          scriptError = scriptErrorOf(error);
        }
        if (WALK_ENDERS.has(failure.code)) break walk;
        if (options.retryTransient === false || !isTransient(failure)) break;
      }
    }
  }
  const exhausted = timeLeft() <= 0;
  if (exhausted && recorded.code === 'no-url') recorded = { code: 'timeout' };
  const report: MediaSourceFailure = { ...recorded, attempts };
  if (failureQuality !== undefined) report.failureQuality = failureQuality;
  if (exhausted) report.budgetExceeded = true;
  if (scriptError !== undefined) report.scriptError = scriptError;
  try {
    options.onFailure?.(report);
  } catch {
    // the caller's bookkeeping must not turn a miss into an error
  }
  return null;
}

function redirectTarget(sources: SourceDirectory, hash: string): PluginDelegate | undefined {
  const given = sources.delegate(hash);
  const platform = sources.meta(hash).sourceRedirectPlatform;
  if (!given || !platform) return given;
  const target = sources.findByPlatform(platform);
  if (
    !target ||
    target.hash === hash ||
    sources.meta(target.hash).enabled === false ||
    !sources.implementsMethod(target.hash, 'getMediaSource')
  )
    return given;
  return target;
}

function sameCatalogue(
  given: PluginDelegate | undefined,
  target: PluginDelegate,
  item: MusicItemLike,
): boolean {
  if (given?.lxSourceKey && target.lxSourceKey) return given.lxSourceKey === target.lxSourceKey;
  return target.platform === item.platform || target.lxSourceKey === item.platform;
}

export async function getMediaSource(
  sources: SourceDirectory,
  options: GetMediaSourceOptions,
): Promise<MediaSourceResult | null> {
  const { signal } = options;
  throwIfAborted(signal);
  const deadline = Date.now() + budgetOf(options.budgetMs);
  const timeLeft = () => Math.floor(deadline - Date.now());
  const given = sources.delegate(options.hash);
  let target = options.exactSource ? given : redirectTarget(sources, options.hash);
  let item = options.musicItem;
  let matched = false;
  if (target && target.hash !== options.hash && !sameCatalogue(given, target, item)) {
    let found: Record<string, unknown> | null = null;
    try {
      found = await matchOnPlugin(
        item,
        target,
        Math.min(REDIRECT_MATCH_MS, timeLeft()),
        sources.call,
        signal,
      );
    } catch {
      // no match: the given source plays its own item
    }
    throwIfAborted(signal);
    if (found) {
      item = found;
      matched = true;
    } else {
      target = given;
    }
  }
  const targetHash = target?.hash ?? options.hash;
  options.onPluginAttempt?.(targetHash);
  const left = Math.max(1, timeLeft());
  const answer = await withTimeout(
    walkQualities({
      call: sources.call,
      hash: targetHash,
      musicItem: item,
      quality: options.quality,
      qualityOrder: options.qualityOrder,
      qualityFallbackOrder: options.qualityFallbackOrder,
      retryTransient: options.retryTransient,
      budgetMs: left,
      lxQualities: target?.lxQualities,
      signal,
      onFailure: options.onFailure,
    }),
    left,
    signal,
  );
  if (!answer) return null;
  const result: MediaSourceResult = { ...answer, resolvedPluginHash: targetHash };
  if (matched && targetHash !== options.hash) {
    result.sourcePlatform = target?.platform;
    result.sourceMusic = item;
  }
  return result;
}
