import { LxRuntimeError } from '@web/sources';

// Every playback step is time-boxed: it runs in a window with a deadline on the monotonic clock and
// an abort signal, and a step started inside a window never outlives it.

export interface TimeWindow {
  deadline: number;
  signal: AbortSignal;
}

export type PlaybackErrorKind = 'timeout' | 'media' | 'no-source' | 'yielded' | 'blocked';

/** The audio controller's account of why a source failed. */
export interface MediaIssue {
  kind:
    | 'startup-no-progress'
    | 'playback-stalled'
    | 'play-rejected'
    | 'media-error'
    | 'fetch-error'
    | 'hls-error'
    | 'unsupported-resource'
    /** The relay refused the address: it leads to this machine or the local network. */
    | 'refused-address'
    /** The address answered with a web page where the audio should be. */
    | 'not-audio';
  status?: number;
  network?: boolean;
  code?: number;
  name?: string;
  type?: string;
  details?: string;
}

export class PlaybackError extends Error {
  constructor(
    readonly kind: PlaybackErrorKind,
    readonly issue?: MediaIssue,
  ) {
    super(kind);
    this.name = 'PlaybackError';
  }
}

export function isPlaybackError(error: unknown, kind?: PlaybackErrorKind): error is PlaybackError {
  return error instanceof PlaybackError && (kind === undefined || error.kind === kind);
}

export function monotonicNow(): number {
  return performance.now();
}

export function remainingMs(window: TimeWindow): number {
  return Math.max(0, Math.floor(window.deadline - monotonicNow()));
}

/** Ends after ms, or at once when the signal aborts; never rejects. */
export function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  if (ms <= 0 || signal?.aborted) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal?.addEventListener('abort', done);
  });
}

/** A window that aborts with its parent; its deadline is the parent's. */
export function linkedWindow(
  parent: TimeWindow,
  deadline = parent.deadline,
): {
  window: TimeWindow;
  close: () => void;
} {
  const controller = new AbortController();
  const onAbort = () => controller.abort();
  if (parent.signal.aborted) controller.abort();
  else parent.signal.addEventListener('abort', onAbort);
  return {
    window: { deadline: Math.min(parent.deadline, deadline), signal: controller.signal },
    close: () => {
      parent.signal.removeEventListener('abort', onAbort);
      controller.abort();
    },
  };
}

/**
 * Runs a step in a sub-window of at most `limit` ms. The step's window is aborted when the step
 * ends in any way, which stops whatever the step left running.
 */
export async function runInWindow<T>(
  parent: TimeWindow,
  limit: number,
  step: (window: TimeWindow) => Promise<T> | T,
): Promise<T> {
  if (parent.signal.aborted) throw new LxRuntimeError('cancelled');
  const { window, close } = linkedWindow(parent, monotonicNow() + limit);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let onAbort: (() => void) | undefined;
  try {
    if (remainingMs(window) <= 0) throw new PlaybackError('timeout');
    const guards = new Promise<never>((_resolve, reject) => {
      if (Number.isFinite(window.deadline)) {
        timer = setTimeout(() => reject(new LxRuntimeError('timeout')), remainingMs(window));
      }
      onAbort = () => reject(new LxRuntimeError('cancelled'));
      window.signal.addEventListener('abort', onAbort);
    });
    const result = await Promise.race([Promise.resolve().then(() => step(window)), guards]);
    if (window.signal.aborted) throw new LxRuntimeError('cancelled');
    if (monotonicNow() > window.deadline) throw new PlaybackError('timeout');
    return result;
  } finally {
    clearTimeout(timer);
    if (onAbort) window.signal.removeEventListener('abort', onAbort);
    close();
  }
}
