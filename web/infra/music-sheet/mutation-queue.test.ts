import { describe, expect, it, vi } from 'vitest';
import { MutationQueue } from './mutation-queue';

function deferred() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('MutationQueue', () => {
  it('runs jobs one at a time in the order they were queued', async () => {
    const log: string[] = [];
    const queue = new MutationQueue(() => {});
    const first = deferred();
    queue.enqueue(async () => {
      log.push('a start');
      await first.promise;
      log.push('a end');
    });
    queue.enqueue(async () => void log.push('b'));
    await Promise.resolve();
    expect(log).toEqual(['a start']);
    first.resolve();
    await queue.whenIdle();
    expect(log).toEqual(['a start', 'a end', 'b']);
  });

  it('drops the jobs behind a failure, reports it as an error, and runs later jobs again', async () => {
    const onError = vi.fn();
    const queue = new MutationQueue(onError);
    const ran: string[] = [];
    const failing = deferred();
    queue.enqueue(() => failing.promise);
    queue.enqueue(async () => void ran.push('dropped'));
    failing.reject('disk full');
    queue.enqueue(async () => void ran.push('also dropped'));
    await queue.whenIdle();
    expect(ran).toEqual([]);
    expect(onError).toHaveBeenCalledTimes(1);
    expect(onError.mock.calls[0][0]).toBeInstanceOf(Error);
    expect(onError.mock.calls[0][0].message).toBe('disk full');

    queue.enqueue(async () => void ran.push('after'));
    await queue.whenIdle();
    expect(ran).toEqual(['after']);
  });
});
