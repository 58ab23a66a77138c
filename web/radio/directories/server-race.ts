// Asks directory mirrors in turn: a second one joins when the first is slow, the first answer
// wins, and the whole race keeps to one deadline.

export interface RaceOptions {
  signal?: AbortSignal;
  timeoutMs?: number;
  hedgeMs?: number;
}

export type RaceAttempt<T> = (base: string, timeoutMs: number, signal: AbortSignal) => Promise<T>;

const MIN_ATTEMPT_MS = 500;
const MAX_IN_FLIGHT = 2;

export function raceDirectoryServers<T>(
  bases: readonly string[],
  request: RaceAttempt<T>,
  { signal, timeoutMs = 5500, hedgeMs = 1300 }: RaceOptions = {},
): Promise<T> {
  if (bases.length === 0) return Promise.reject(new Error('没有可用的电台目录节点'));
  if (signal?.aborted) return Promise.reject(signal.reason);
  return new Promise<T>((resolve, reject) => {
    const deadline = Date.now() + timeoutMs;
    const shared = new AbortController();
    let currentError: unknown = new Error('电台目录请求超时');
    let next = 0;
    let inFlight = 0;
    let settled = false;
    let hedgeTimer: ReturnType<typeof setTimeout> | undefined;

    const finish = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(hedgeTimer);
      clearTimeout(overall);
      signal?.removeEventListener('abort', onAbort);
      shared.abort();
      outcome();
    };
    const onAbort = () => finish(() => reject(signal?.reason));
    const overall = setTimeout(() => finish(() => reject(currentError)), timeoutMs);
    signal?.addEventListener('abort', onAbort, { once: true });

    const start = (): void => {
      if (settled) return;
      while (next < bases.length) {
        const base = bases[next++];
        const remaining = Math.floor(deadline - Date.now());
        if (remaining < MIN_ATTEMPT_MS) {
          if (inFlight > 0) continue;
          finish(() => reject(currentError));
          return;
        }
        inFlight += 1;
        request(base, remaining, shared.signal).then(
          (value) => finish(() => resolve(value)),
          (error: unknown) => {
            inFlight -= 1;
            if (settled) return;
            currentError = error;
            if (next < bases.length) start();
            else if (inFlight === 0) finish(() => reject(currentError));
          },
        );
        if (next < bases.length && inFlight < MAX_IN_FLIGHT) {
          clearTimeout(hedgeTimer);
          hedgeTimer = setTimeout(start, hedgeMs);
        }
        return;
      }
      if (inFlight === 0) finish(() => reject(currentError));
    };
    start();
  });
}
