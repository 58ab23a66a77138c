import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { raceDirectoryServers, type RaceAttempt } from './server-race';

type Plan = { [base: string]: { afterMs: number; ok: boolean } | 'hang' };

function planned(plan: Plan, log: Array<[string, number, number]>, start: number): RaceAttempt<string> {
  return (base, timeoutMs, signal) => {
    log.push([base, Date.now() - start, timeoutMs]);
    const step = plan[base];
    return new Promise((resolve, reject) => {
      signal.addEventListener('abort', () => reject(new Error(`aborted ${base}`)));
      if (step === 'hang') return;
      setTimeout(() => (step.ok ? resolve(base) : reject(new Error(`failed ${base}`))), step.afterMs);
    });
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe('the directory server race', () => {
  it.each([
    {
      what: 'the first server answers before the hedge',
      plan: { a: { afterMs: 200, ok: true }, b: 'hang' } as Plan,
      outcome: 'a',
      started: [['a', 0]],
    },
    {
      what: 'a hanging first server gets a second one asked after the hedge delay',
      plan: { a: 'hang', b: { afterMs: 100, ok: true }, c: 'hang' } as Plan,
      outcome: 'b',
      started: [
        ['a', 0],
        ['b', 1300],
      ],
    },
    {
      what: 'a failing server starts the next at once',
      plan: { a: { afterMs: 100, ok: false }, b: { afterMs: 100, ok: true } } as Plan,
      outcome: 'b',
      started: [
        ['a', 0],
        ['b', 100],
      ],
    },
    {
      what: 'all failing gives the last error',
      plan: { a: { afterMs: 100, ok: false }, b: { afterMs: 300, ok: false } } as Plan,
      outcome: new Error('failed b'),
      started: [
        ['a', 0],
        ['b', 100],
      ],
    },
    {
      what: 'the deadline fails the race with the error so far',
      plan: { a: 'hang', b: 'hang', c: 'hang' } as Plan,
      outcome: new Error('电台目录请求超时'),
      started: [
        ['a', 0],
        ['b', 1300],
      ],
    },
    {
      what: 'a base is not asked with less than 500 ms left',
      plan: { a: { afterMs: 5100, ok: false }, b: 'hang' } as Plan,
      outcome: new Error('failed a'),
      started: [['a', 0]],
      hedgeMs: 10_000,
    },
  ])('$what', async ({ plan, outcome, started, hedgeMs }) => {
    const log: Array<[string, number, number]> = [];
    const race = raceDirectoryServers(
      Object.keys(plan),
      planned(plan, log, Date.now()),
      hedgeMs ? { hedgeMs } : {},
    );
    const settled = race.then(
      (value) => value,
      (error: unknown) => error,
    );
    await vi.advanceTimersByTimeAsync(6000);
    const result = await settled;
    if (outcome instanceof Error) expect(result).toEqual(outcome);
    else expect(result).toBe(outcome);
    expect(log.map(([base, at]) => [base, at])).toEqual(started);
    expect(log.length).toBeLessThanOrEqual(2);
  });

  it('gives each attempt the time left and keeps at most two in flight', async () => {
    const log: Array<[string, number, number]> = [];
    const plan: Plan = { a: 'hang', b: 'hang', c: 'hang', d: 'hang' };
    const race = raceDirectoryServers(Object.keys(plan), planned(plan, log, Date.now())).catch(() => {});
    await vi.advanceTimersByTimeAsync(6000);
    await race;
    expect(log).toEqual([
      ['a', 0, 5500],
      ['b', 1300, 4200],
    ]);
  });

  it('fails at once without servers and follows the caller’s abort', async () => {
    await expect(raceDirectoryServers([], async () => 'x')).rejects.toThrow('没有可用的电台目录节点');
    const controller = new AbortController();
    const race = raceDirectoryServers(['a'], planned({ a: 'hang' }, [], Date.now()), {
      signal: controller.signal,
    });
    controller.abort(new Error('left the page'));
    await expect(race).rejects.toThrow('left the page');
  });
});
