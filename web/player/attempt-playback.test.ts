import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LxRuntimeError } from '@web/sources';
import { attemptPlayback, isRefreshable, type AttemptOptions } from './attempt-playback';
import { PlaybackError, monotonicNow, type TimeWindow } from './time-window';

// A scripted source: after `after` ms of playing it confirms progress ("plays") or fails with the
// given error. "silent" never settles on its own.
type Script = { after: number; result: 'plays' | unknown } | 'silent';

interface Scenario {
  primary?: { resolveMs: number; source: string | null };
  scripts: Record<string, Script>;
  alternatives?: { name: string; resolveMs: number }[];
  refresh?: { source: string; resolveMs: number };
  windowMs?: number;
}

const media = (status: number | undefined, network = false) =>
  new PlaybackError('media', { kind: 'media-error', ...(status === undefined ? {} : { status }), network });

function wait<T>(ms: number, signal: AbortSignal, value: () => T): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => resolve(value()), ms);
    signal.addEventListener('abort', () => {
      clearTimeout(timer);
      reject(new LxRuntimeError('cancelled'));
    });
  });
}

function run(scenario: Scenario, controller = new AbortController()) {
  const started = monotonicNow();
  const at = () => Math.round(monotonicNow() - started);
  const log: string[] = [];
  const failures: string[] = [];
  let loaderCalls = 0;
  let refreshCalls = 0;
  const options: AttemptOptions<string> = {
    window: { deadline: started + (scenario.windowMs ?? 12000), signal: controller.signal },
    play: (source: string, window: TimeWindow) => {
      log.push(`play ${source}@${at()}`);
      const script = scenario.scripts[source];
      return new Promise((resolve, reject) => {
        const onAbort = () => {
          log.push(`stop ${source}@${at()}`);
          reject(new LxRuntimeError('cancelled'));
        };
        window.signal.addEventListener('abort', onAbort);
        if (script === 'silent') return;
        setTimeout(() => {
          window.signal.removeEventListener('abort', onAbort);
          if (script.result === 'plays') resolve(undefined);
          else reject(script.result);
        }, script.after);
      });
    },
    onFailure: (error, source) => failures.push(`${source}:${(error as Error).message}`),
    onYieldPrimary: () => 'P',
  };
  if (scenario.primary) {
    const { resolveMs, source } = scenario.primary;
    options.primary = (window) => wait(resolveMs, window.signal, () => source);
  }
  const alternatives = scenario.alternatives;
  if (alternatives) {
    options.alternatives = () => {
      loaderCalls += 1;
      return alternatives.map(({ name, resolveMs }) => (window: TimeWindow) => {
        log.push(`resolve ${name}@${at()}`);
        return wait(resolveMs, window.signal, () => name);
      });
    };
  }
  if (scenario.refresh) {
    const { source, resolveMs } = scenario.refresh;
    options.refresh = (_failed, window) => {
      refreshCalls += 1;
      return wait(resolveMs, window.signal, () => source);
    };
  }
  const outcome = attemptPlayback(options).then((result) => ({ ...result, at: at() }));
  return { outcome, log, failures, counts: () => ({ loaderCalls, refreshCalls }) };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'performance'] });
});
afterEach(() => {
  vi.useRealTimers();
});

async function settle<T>(promise: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync();
  return promise;
}

describe('attemptPlayback', () => {
  it.each<[string, Scenario, { status: string; source?: string; at: number }]>([
    [
      'a primary that starts in time wins',
      { primary: { resolveMs: 200, source: 'P' }, scripts: { P: { after: 800, result: 'plays' } } },
      { status: 'playing', source: 'P', at: 1000 },
    ],
    [
      'a silent primary is given up at 6 s for a ready alternative, which gets 3 s',
      {
        primary: { resolveMs: 0, source: 'P' },
        scripts: { P: 'silent', A: { after: 500, result: 'plays' } },
        alternatives: [{ name: 'A', resolveMs: 400 }],
      },
      { status: 'playing', source: 'A', at: 6500 },
    ],
    [
      'a silent primary with no alternative ready runs into the window end',
      {
        primary: { resolveMs: 0, source: 'P' },
        scripts: { P: 'silent' },
        alternatives: [{ name: 'A', resolveMs: 60000 }],
      },
      { status: 'timeout', at: 12000 },
    ],
    [
      'a primary that fails moves on to the alternatives in order',
      {
        primary: { resolveMs: 0, source: 'P' },
        scripts: {
          P: { after: 1000, result: media(500, true) },
          A: { after: 100, result: media(undefined) },
          B: { after: 100, result: 'plays' },
        },
        alternatives: [
          { name: 'A', resolveMs: 100 },
          { name: 'B', resolveMs: 100 },
        ],
      },
      { status: 'playing', source: 'B', at: 1300 },
    ],
    [
      'an alternative that cannot confirm within 3 s is dropped for the next',
      {
        primary: { resolveMs: 0, source: 'P' },
        scripts: {
          P: { after: 100, result: media(undefined) },
          A: 'silent',
          B: { after: 100, result: 'plays' },
        },
        alternatives: [
          { name: 'A', resolveMs: 100 },
          { name: 'B', resolveMs: 100 },
        ],
      },
      { status: 'playing', source: 'B', at: 3300 },
    ],
    [
      'an expired address is refreshed once and plays',
      {
        primary: { resolveMs: 0, source: 'P' },
        scripts: { P: { after: 500, result: media(403) }, P2: { after: 100, result: 'plays' } },
        alternatives: [],
        refresh: { source: 'P2', resolveMs: 100 },
      },
      { status: 'playing', source: 'P2', at: 700 },
    ],
    [
      'a refreshed source that fails too hands over to the alternatives',
      {
        primary: { resolveMs: 0, source: 'P' },
        scripts: {
          P: { after: 500, result: media(403) },
          P2: { after: 100, result: media(403) },
          A: { after: 100, result: 'plays' },
        },
        alternatives: [{ name: 'A', resolveMs: 50 }],
        refresh: { source: 'P2', resolveMs: 100 },
      },
      { status: 'playing', source: 'A', at: 800 },
    ],
    [
      'a blocked start ends the attempt at once',
      {
        primary: { resolveMs: 0, source: 'P' },
        scripts: {
          P: { after: 100, result: new PlaybackError('blocked') },
          A: { after: 10, result: 'plays' },
        },
        alternatives: [{ name: 'A', resolveMs: 10 }],
      },
      { status: 'blocked', at: 100 },
    ],
    [
      'without alternatives the first failure is the outcome',
      { primary: { resolveMs: 0, source: 'P' }, scripts: { P: { after: 100, result: media(404) } } },
      { status: 'failed', source: 'P', at: 100 },
    ],
    [
      'a primary without an address fails with no-source',
      { primary: { resolveMs: 50, source: null }, scripts: {} },
      { status: 'failed', at: 50 },
    ],
  ])('%s', async (_name, scenario, expected) => {
    const attempt = run(scenario);
    const outcome = await settle(attempt.outcome);
    expect(outcome).toMatchObject(expected);
  });

  it('starts no alternative when the primary confirms before 3.5 s', async () => {
    const attempt = run({
      primary: { resolveMs: 0, source: 'P' },
      scripts: { P: { after: 3400, result: 'plays' } },
      alternatives: [{ name: 'A', resolveMs: 10 }],
    });
    await settle(attempt.outcome);
    expect(attempt.counts().loaderCalls).toBe(0);
    expect(attempt.log).toEqual(['play P@0']);
  });

  it('prepares two alternatives at 3.5 s and stops the yielded primary', async () => {
    const attempt = run({
      primary: { resolveMs: 0, source: 'P' },
      scripts: { P: 'silent', A: { after: 100, result: 'plays' } },
      alternatives: [
        { name: 'A', resolveMs: 100 },
        { name: 'B', resolveMs: 100 },
        { name: 'C', resolveMs: 100 },
      ],
    });
    const outcome = await settle(attempt.outcome);
    expect(outcome).toMatchObject({ status: 'playing', source: 'A' });
    expect(attempt.log).toEqual([
      'play P@0',
      'resolve A@3500',
      'resolve B@3500',
      'stop P@6000',
      'resolve C@6000',
      'play A@6000',
    ]);
  });

  it('refreshes at most once and only for expired or server failures', async () => {
    const notExpired = run({
      primary: { resolveMs: 0, source: 'P' },
      scripts: { P: { after: 100, result: media(400) } },
      alternatives: [],
      refresh: { source: 'P2', resolveMs: 10 },
    });
    expect(await settle(notExpired.outcome)).toMatchObject({ status: 'failed' });
    expect(notExpired.counts().refreshCalls).toBe(0);

    const networkWithoutStatus = run({
      primary: { resolveMs: 0, source: 'P' },
      scripts: { P: { after: 100, result: media(undefined, true) }, P2: { after: 100, result: media(403) } },
      alternatives: [],
      refresh: { source: 'P2', resolveMs: 10 },
    });
    expect(await settle(networkWithoutStatus.outcome)).toMatchObject({ status: 'failed', source: 'P2' });
    expect(networkWithoutStatus.counts().refreshCalls).toBe(1);
    expect(networkWithoutStatus.failures).toEqual(['P:media', 'P2:media']);
  });

  it.each([
    [401, true],
    [403, true],
    [404, true],
    [410, true],
    [400, false],
    [416, false],
  ])('takes a failure with status %i for an expired address: %s', (status, expected) => {
    expect(isRefreshable(media(status))).toBe(expected);
  });

  it('prefers a better-ranked alternative that finishes within 350 ms', async () => {
    const attempt = run({
      primary: { resolveMs: 0, source: 'P' },
      scripts: { P: { after: 4000, result: media(undefined) }, A: { after: 10, result: 'plays' } },
      alternatives: [
        { name: 'A', resolveMs: 800 },
        { name: 'B', resolveMs: 300 },
      ],
    });
    // At 4000 ms B is ready and A needs 300 ms more.
    expect(await settle(attempt.outcome)).toMatchObject({ status: 'playing', source: 'A', at: 4310 });
  });

  it('prepares nothing with 1.5 s or less left', async () => {
    const attempt = run({
      primary: { resolveMs: 0, source: 'P' },
      scripts: { P: { after: 100, result: media(undefined) } },
      alternatives: [{ name: 'A', resolveMs: 10 }],
      windowMs: 1500,
    });
    expect(await settle(attempt.outcome)).toMatchObject({ status: 'failed', source: 'P' });
    expect(attempt.counts().loaderCalls).toBe(0);
  });

  it('ends with "cancelled" when the task is aborted, stopping every running step', async () => {
    const controller = new AbortController();
    const attempt = run(
      {
        primary: { resolveMs: 0, source: 'P' },
        scripts: { P: 'silent' },
        alternatives: [{ name: 'A', resolveMs: 60000 }],
      },
      controller,
    );
    setTimeout(() => controller.abort(), 4000);
    expect(await settle(attempt.outcome)).toMatchObject({ status: 'cancelled', at: 4000 });
    expect(attempt.log).toContain('stop P@4000');
  });

  it('settles once even when the primary confirms just as it is yielded', async () => {
    const settled = vi.fn();
    const attempt = run({
      primary: { resolveMs: 0, source: 'P' },
      scripts: { P: { after: 6000, result: 'plays' }, A: { after: 10, result: 'plays' } },
      alternatives: [{ name: 'A', resolveMs: 10 }],
    });
    void attempt.outcome.then(settled);
    const outcome = await settle(attempt.outcome);
    expect(settled).toHaveBeenCalledTimes(1);
    expect(['P', 'A']).toContain(outcome.source);
    expect(outcome.status).toBe('playing');
  });
});
