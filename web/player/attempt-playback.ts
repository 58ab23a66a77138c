import { toLxFailure } from '@web/sources';
import { AlternativeSourcePool, RESERVE_MS, type AlternativeLoader } from './alternative-pool';
import {
  PlaybackError,
  isPlaybackError,
  monotonicNow,
  remainingMs,
  runInWindow,
  sleep,
  type TimeWindow,
} from './time-window';

/** Default length of a playback task. */
export const TASK_WINDOW_MS = 12000;
const PREPARE_DELAY_MS = 3500;
const YIELD_DELAY_MS = 6000;
const ALTERNATIVE_PLAY_MS = 3000;
const REFRESH_RESOLVE_MS = 1800;
const REFRESH_WINDOW_MS = 2500;

export type AttemptStatus = 'playing' | 'failed' | 'blocked' | 'cancelled' | 'timeout';

export interface AttemptOutcome<S> {
  status: AttemptStatus;
  source?: S;
  error?: unknown;
}

export interface AttemptOptions<S> {
  window: TimeWindow;
  primary?: (window: TimeWindow) => Promise<S | null | undefined>;
  failure?: { error: unknown; source?: S };
  alternatives?: AlternativeLoader<S>;
  refresh?: (source: S, window: TimeWindow) => Promise<S | null | undefined>;
  canUse?: (source: S) => boolean;
  onYieldPrimary?: () => S | undefined;
  onFailure?: (error: unknown, source: S | undefined) => void;
  play: (source: S, window: TimeWindow) => Promise<unknown>;
}

interface Failed<S> {
  status: 'failed';
  error: unknown;
  source?: S;
}

type StepResult<S> = AttemptOutcome<S> & { status: 'playing' | 'failed' };

const EXPIRED_ADDRESS_STATUSES = new Set([401, 403, 404, 410]);

/**
 * An expired address (401, 403, and the 404 or 410 of a signed address that is gone) or a server
 * or network failure may work again with a fresh one.
 */
export function isRefreshable(error: unknown): boolean {
  if (!isPlaybackError(error, 'media') || !error.issue) return false;
  const { status, network } = error.issue;
  if (status !== undefined && EXPIRED_ADDRESS_STATUSES.has(status)) return true;
  if (network !== true) return false;
  return status === undefined || status === 0 || status >= 500;
}

function isTimeoutFailure(error: unknown): boolean {
  if (isPlaybackError(error)) return error.kind === 'timeout';
  return (
    typeof error === 'object' &&
    error !== null &&
    (error as { name?: unknown }).name === 'LxRuntimeError' &&
    toLxFailure(error).code === 'timeout'
  );
}

/**
 * Plays a track within its task window: the primary source first, alternatives once it is slow or
 * fails, one refresh of an expired address. Always settles with exactly one outcome; never throws.
 */
export async function attemptPlayback<S>(options: AttemptOptions<S>): Promise<AttemptOutcome<S>> {
  const startedAt = monotonicNow();
  try {
    return await runInWindow(options.window, Infinity, (window) => runAttempt(options, window, startedAt));
  } catch (error) {
    if (options.window.signal.aborted) return { status: 'cancelled' };
    if (remainingMs(options.window) <= 0 || isTimeoutFailure(error)) return { status: 'timeout' };
    return { status: 'failed', error };
  }
}

async function runAttempt<S>(
  options: AttemptOptions<S>,
  window: TimeWindow,
  startedAt: number,
): Promise<AttemptOutcome<S>> {
  const pool = options.alternatives
    ? new AlternativeSourcePool(window, options.alternatives, options.canUse)
    : null;
  let current: Failed<S> = { status: 'failed', error: new PlaybackError('no-source') };
  if (options.failure) current = { status: 'failed', ...options.failure };

  if (options.primary) {
    const result = await runPrimaryPhase(options, options.primary, window, startedAt, pool);
    if (result.status === 'playing') return result;
    current = result as Failed<S>;
  }

  let refreshed = false;
  for (;;) {
    if (window.signal.aborted) return { status: 'cancelled' };
    if (isPlaybackError(current.error, 'blocked')) return { status: 'blocked' };
    options.onFailure?.(current.error, current.source);
    if (!pool) return current;
    pool.activate();

    const failedSource = current.source;
    if (
      !refreshed &&
      options.refresh &&
      failedSource !== undefined &&
      isRefreshable(current.error) &&
      remainingMs(window) > RESERVE_MS
    ) {
      refreshed = true;
      const result = await runRefresh(options, options.refresh, failedSource, window);
      if (result?.status === 'playing') return result;
      if (result) {
        current = result as Failed<S>;
        continue;
      }
    }

    const next = await pool.take();
    if (next === null) return current;
    const result = await playWithin(options, next, window, ALTERNATIVE_PLAY_MS);
    if (result.status === 'playing') return result;
    current = result as Failed<S>;
  }
}

async function playWithin<S>(
  options: AttemptOptions<S>,
  source: S,
  window: TimeWindow,
  limit: number,
): Promise<StepResult<S>> {
  try {
    await runInWindow(window, limit, (playWindow) => options.play(source, playWindow));
    return { status: 'playing', source };
  } catch (error) {
    return { status: 'failed', error, source };
  }
}

/** Null when no fresh source was found: the failure stays what it was. */
async function runRefresh<S>(
  options: AttemptOptions<S>,
  refresh: NonNullable<AttemptOptions<S>['refresh']>,
  failed: S,
  window: TimeWindow,
): Promise<StepResult<S> | null> {
  const limit = Math.min(window.deadline - RESERVE_MS, monotonicNow() + REFRESH_WINDOW_MS) - monotonicNow();
  try {
    return await runInWindow(window, limit, async (refreshWindow) => {
      // A refresh that fails counts as no fresh address.
      const fresh = await runInWindow(refreshWindow, REFRESH_RESOLVE_MS, (resolveWindow) =>
        refresh(failed, resolveWindow),
      ).catch(() => null);
      if (fresh == null) return null;
      return playWithin(options, fresh, refreshWindow, ALTERNATIVE_PLAY_MS);
    });
  } catch (error) {
    return { status: 'failed', error, source: failed };
  }
}

async function runPrimaryPhase<S>(
  options: AttemptOptions<S>,
  primary: NonNullable<AttemptOptions<S>['primary']>,
  window: TimeWindow,
  startedAt: number,
  pool: AlternativeSourcePool<S> | null,
): Promise<StepResult<S>> {
  return runInWindow(window, Infinity, async (phase) => {
    if (pool) {
      void sleep(startedAt + PREPARE_DELAY_MS - monotonicNow(), phase.signal).then(() => {
        if (!phase.signal.aborted) void pool.prepare();
      });
    }
    const primaryRun = playPrimary(options, primary, phase);
    if (!pool) return primaryRun;
    const yieldRun = (async (): Promise<StepResult<S>> => {
      await sleep(startedAt + YIELD_DELAY_MS - monotonicNow(), phase.signal);
      if (phase.signal.aborted) return primaryRun;
      pool.activate();
      const ready = await pool.hasNext();
      if (ready && !window.signal.aborted && remainingMs(window) >= RESERVE_MS) {
        return { status: 'failed', error: new PlaybackError('yielded'), source: options.onYieldPrimary?.() };
      }
      return primaryRun;
    })();
    return Promise.race([primaryRun, yieldRun]);
  });
}

async function playPrimary<S>(
  options: AttemptOptions<S>,
  primary: NonNullable<AttemptOptions<S>['primary']>,
  phase: TimeWindow,
): Promise<StepResult<S>> {
  let source: S | undefined;
  try {
    const found = await primary(phase);
    if (found == null) throw new PlaybackError('no-source');
    source = found;
    await runInWindow(phase, Infinity, (playWindow) => options.play(found, playWindow));
    return { status: 'playing', source };
  } catch (error) {
    return { status: 'failed', error, source };
  }
}
