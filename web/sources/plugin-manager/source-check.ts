// Whether a source works end to end: a sample track found by searching (or a known one), resolved
// to an address, and that address answering like audio.
import { scriptErrorOf, scriptFailureReason, toLxFailure, withTimeout, type LxFailure } from '../failure';
import type {
  CallPluginMethod,
  GetMediaSourceOptions,
  MediaSourceFailure,
  MediaSourceResult,
  PluginDelegate,
  SourceCheckResult,
} from './types';

const CHECK_LIMIT_MS = 30000;
const SEARCH_LIMIT_MS = 5000;
const PROBE_RESERVE_MS = 4000;
const PROBE_LIMIT_MS = 12000;
export const CHECKS_AT_ONCE = 4;
const SEARCH_KEYWORD = '周杰伦';
const QUALITY_KEYS = ['low', 'standard', 'high', 'super'];

const SONG = { title: '海阔天空', artist: 'Beyond' };
const SAMPLE_TRACKS: Record<string, Record<string, unknown>> = {
  wy: { ...SONG, platform: 'wy', id: '1357375695', songmid: 1357375695, album: '乐与怒' },
  tx: {
    ...SONG,
    platform: 'tx',
    id: '001yS0N33yPm1B',
    songmid: '001yS0N33yPm1B',
    strMediaMid: '002MX8Ea4e5RDS',
  },
  kw: { ...SONG, platform: 'kw', id: '321946135', songmid: 321946135, hash: 'MUSIC_321946135' },
  kg: {
    ...SONG,
    platform: 'kg',
    id: 'C41E80A18D1448FA47086372999C7F43',
    hash: 'C41E80A18D1448FA47086372999C7F43',
    songmid: 3261014,
  },
  mg: {
    ...SONG,
    platform: 'mg',
    id: '6005752DXKE',
    songmid: '6005752DXKE',
    copyrightId: '6005752DXKE',
    contentId: '600913000009337537',
    albumId: '1133556323',
  },
};

type Stage = 'search' | 'resolve' | 'probe';

export interface SourceCheckDeps {
  delegate(hash: string): PluginDelegate | undefined;
  callPluginMethod: CallPluginMethod;
  getMediaSource(options: GetMediaSourceOptions): Promise<MediaSourceResult | null>;
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  translate(key: string, values?: Record<string, unknown>): string;
  warn(...messages: unknown[]): void;
}

class StageFailure extends Error {
  constructor(
    readonly failure: LxFailure,
    readonly scriptError?: string,
  ) {
    super(failure.code);
  }
}

function failureMessage(
  failure: LxFailure,
  stage: Stage,
  t: SourceCheckDeps['translate'],
  scriptError?: string,
): string {
  const reason = scriptFailureReason(failure, scriptError);
  if (reason !== undefined) return t('plugin.source_check_script_error_reason', { reason });
  switch (failure.code) {
    case 'http-status':
      return failure.status
        ? t('plugin.source_check_http_status', { status: failure.status })
        : t('plugin.source_check_failed');
    case 'timeout':
      return t('plugin.source_check_timeout');
    case 'tls':
      return t('plugin.source_check_certificate');
    case 'network':
      return t('plugin.source_check_network');
    case 'dns':
      return t('plugin.source_check_host_not_found');
    case 'private-address':
      return t('plugin.source_check_private_address');
    case 'no-url':
      return t('plugin.source_check_no_url');
    case 'unsupported-quality':
      return t('plugin.source_check_no_quality');
    case 'response-too-large':
      return t('plugin.source_check_response_too_large');
    case 'empty-response':
    case 'invalid-response':
      return t(stage === 'probe' ? 'plugin.source_check_not_audio' : 'plugin.source_check_invalid_response');
    case 'script-error':
    case 'script-callback':
      return t('plugin.source_check_script_error');
    default:
      return t('plugin.source_check_failed');
  }
}

function probeFailure(answer: unknown): LxFailure | null {
  if (typeof answer !== 'object' || answer === null) return { code: 'invalid-response' };
  const { statusCode, contentType } = answer as { statusCode?: unknown; contentType?: unknown };
  if (statusCode !== 200 && statusCode !== 206) {
    return typeof statusCode === 'number'
      ? { code: 'http-status', status: statusCode }
      : { code: 'invalid-response' };
  }
  const type = typeof contentType === 'string' ? contentType.toLowerCase() : '';
  if (type.startsWith('text/') || type.startsWith('image/') || /json|xml|html/.test(type)) {
    const content = type.includes('html') ? 'html' : type.includes('json') ? 'json' : 'text';
    return { code: 'invalid-response', content };
  }
  return null;
}

async function sampleBySearch(delegate: PluginDelegate, deps: SourceCheckDeps) {
  const answer = await deps.callPluginMethod({
    hash: delegate.hash,
    method: 'search',
    args: [SEARCH_KEYWORD, 1, 'music'],
    timeoutMs: SEARCH_LIMIT_MS,
  });
  const data = (answer as { data?: unknown } | null)?.data;
  return Array.isArray(data)
    ? (data as Record<string, unknown>[]).find(
        (item) => item?.id !== undefined && item.id !== null && item.id !== '',
      )
    : undefined;
}

export async function checkPluginSource(hash: string, deps: SourceCheckDeps): Promise<SourceCheckResult> {
  const startedAt = Date.now();
  const deadline = startedAt + CHECK_LIMIT_MS;
  const timeLeft = () => Math.floor(deadline - Date.now());
  const done = (state: SourceCheckResult['state'], message?: string): SourceCheckResult =>
    message === undefined ? { state, checkedAt: Date.now() } : { state, message, checkedAt: Date.now() };
  const delegate = deps.delegate(hash);
  if (!delegate) return done('unavailable', '插件未加载');
  if (!delegate.supportedMethod.includes('getMediaSource')) return done('unsupported');

  let stage: Stage = 'search';
  try {
    let sample: Record<string, unknown> | undefined;
    let searchFailure: StageFailure | undefined;
    const canSearch =
      delegate.supportedMethod.includes('search') &&
      (!delegate.supportedSearchType || delegate.supportedSearchType.includes('music'));
    if (canSearch) {
      try {
        sample = await withTimeout(sampleBySearch(delegate, deps), SEARCH_LIMIT_MS);
      } catch (error) {
        searchFailure = new StageFailure(toLxFailure(error, 'script-error'), scriptErrorOf(error));
      }
    }
    sample ??= SAMPLE_TRACKS[delegate.lxSourceKey ?? ''] ?? SAMPLE_TRACKS[delegate.platform];
    if (!sample) {
      if (searchFailure) throw searchFailure;
      return done('unsupported');
    }

    stage = 'resolve';
    const budget = timeLeft() - PROBE_RESERVE_MS;
    if (budget <= 0) throw new StageFailure({ code: 'timeout' });
    let recorded: MediaSourceFailure | undefined;
    const source = await withTimeout(
      deps.getMediaSource({
        hash,
        musicItem: sample,
        quality: 'standard',
        qualityOrder: QUALITY_KEYS,
        qualityFallbackOrder: 'lower',
        exactSource: true,
        budgetMs: budget,
        onFailure: (failure) => {
          recorded = failure;
        },
      }),
      Math.max(1, timeLeft()),
    );
    if (!source?.url) throw new StageFailure(recorded ?? { code: 'no-url' }, recorded?.scriptError);

    stage = 'probe';
    const limit = Math.min(PROBE_LIMIT_MS, timeLeft());
    if (limit <= 0) throw new StageFailure({ code: 'timeout' });
    const headers: Record<string, string> = { ...(source.headers ?? {}) };
    if (source.userAgent) headers['user-agent'] = source.userAgent;
    const answer = await withTimeout(
      deps.invoke('probe_media_url', { url: source.url, headers, timeout: limit }),
      limit,
    );
    const bad = probeFailure(answer);
    if (bad) throw new StageFailure(bad);
    return done('available');
  } catch (error) {
    const failure =
      error instanceof StageFailure
        ? { code: error.failure.code, status: error.failure.status, content: error.failure.content }
        : toLxFailure(error, stage === 'probe' ? 'network' : 'script-error');
    deps.warn('[lx-plugin]', {
      event: 'source-check-failed',
      stage,
      hash,
      failure,
      elapsedMs: Date.now() - startedAt,
    });
    const scriptError = error instanceof StageFailure ? error.scriptError : scriptErrorOf(error);
    return done('unavailable', failureMessage(failure, stage, deps.translate, scriptError));
  }
}

export type CheckCounts = { available: number; unavailable: number; unsupported: number };

/** Checks up to 4 sources at a time; each result is handed over as soon as it is known. */
export async function checkPluginsAvailability(
  hashes: readonly string[],
  check: (hash: string) => Promise<SourceCheckResult>,
  store: (hash: string, result: SourceCheckResult) => void,
): Promise<CheckCounts> {
  const queue = [...new Set(hashes)];
  const counts: CheckCounts = { available: 0, unavailable: 0, unsupported: 0 };
  for (const hash of queue) store(hash, { state: 'checking', checkedAt: Date.now() });
  const worker = async () => {
    for (let hash = queue.shift(); hash !== undefined; hash = queue.shift()) {
      const result = await check(hash);
      store(hash, result);
      if (result.state === 'available') counts.available++;
      else if (result.state === 'unsupported') counts.unsupported++;
      else counts.unavailable++;
    }
  };
  await Promise.all(Array.from({ length: Math.min(CHECKS_AT_ONCE, queue.length) }, worker));
  return counts;
}
