import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LxRuntimeError } from '../failure';
import { buildQualityOrder, getMediaSource, walkQualities, type SourceDirectory } from './media-source';
import type {
  CallPluginMethod,
  CallPluginMethodOptions,
  MediaSourceFailure,
  PluginDelegate,
  PluginMeta,
} from './types';

const ALL = ['low', 'standard', 'high', 'super'];

describe('quality order', () => {
  it.each([
    ['high', ALL, 'lower', ['high', 'standard', 'low', 'super']],
    ['high', ALL, 'higher', ['high', 'super', 'standard', 'low']],
    ['low', ALL, undefined, ['low', 'standard', 'high', 'super']],
    ['standard', ['standard'], 'lower', ['standard']],
    ['super', ['low', 'standard'], 'lower', ['standard', 'low']],
    ['master', ALL, 'lower', ['master']],
  ])('%s within %j, %s first', (quality, allowed, mode, order) => {
    expect(buildQualityOrder(quality, allowed, mode)).toEqual(order);
  });
});

type Answer = { url?: string } | null | Error;

/** A source answering from a script of answers per quality; records every call. */
function source(script: Record<string, Answer[]>) {
  const asked: string[] = [];
  const call = vi.fn(async (options: CallPluginMethodOptions) => {
    const quality = String(options.args?.[1]);
    asked.push(quality);
    const next = script[quality]?.shift();
    if (next instanceof Error) throw next;
    return next ?? null;
  });
  return { call, asked };
}

const failing = (code: 'network' | 'worker-stopped' | 'timeout', status?: number) =>
  new LxRuntimeError(status ? { code: 'http-status', status } : code);

function walk(call: CallPluginMethod, extra: Partial<Parameters<typeof walkQualities>[0]> = {}) {
  const failures: MediaSourceFailure[] = [];
  const result = walkQualities({
    call,
    hash: 'h',
    musicItem: { id: '1' },
    quality: 'standard',
    qualityOrder: ALL,
    onFailure: (failure) => failures.push(failure),
    ...extra,
  });
  return { result, failures };
}

describe('quality walk', () => {
  it('asks only the qualities the source announced', async () => {
    const { call, asked } = source({});
    const { result, failures } = walk(call, { lxQualities: ['320k', 'flac'] });
    expect(await result).toBeNull();
    expect(asked).toEqual(['standard', 'high']);
    expect(failures).toEqual([{ code: 'no-url', attempts: 2, failureQuality: 'high' }]);
  });

  it('takes the first address and reports the quality asked when the source names none', async () => {
    const { call, asked } = source({ standard: [null], low: [{ url: 'https://a/low.mp3' }] });
    expect(await walk(call).result).toEqual({ url: 'https://a/low.mp3', quality: 'low' });
    expect(asked).toEqual(['standard', 'low']);
  });

  it('reports a source with nothing to try', async () => {
    const { call } = source({});
    const { result, failures } = walk(call, { lxQualities: ['flac24bit'], qualityOrder: ['standard'] });
    expect(await result).toBeNull();
    expect(failures).toEqual([{ code: 'unsupported-quality', attempts: 0 }]);
  });

  it("reports the script's own error with the failure it caused, and only with it", async () => {
    const threw = () => new LxRuntimeError('script-error', undefined, 'TypeError: x is not a function');
    const alone = walk(source({ standard: [threw()] }).call, { qualityOrder: ['standard'] });
    expect(await alone.result).toBeNull();
    expect(alone.failures).toEqual([
      {
        code: 'script-error',
        attempts: 1,
        failureQuality: 'standard',
        scriptError: 'TypeError: x is not a function',
      },
    ]);
    const later = walk(source({ standard: [threw()], low: [failing('network')] }).call, {
      qualityOrder: ['standard', 'low'],
      retryTransient: false,
    });
    expect(await later.result).toBeNull();
    expect(later.failures).toEqual([{ code: 'network', attempts: 2, failureQuality: 'low' }]);
  });

  describe('with real time', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it.each([
      ['network failure', failing('network'), ['standard', 'standard', 'low']],
      ['server error', failing('network', 503), ['standard', 'standard', 'low']],
      ['missing page', failing('network', 404), ['standard', 'low']],
      ['stopped worker', failing('worker-stopped'), ['standard']],
    ])('after a %s asks the qualities in turn', async (_name, error, order) => {
      const { call, asked } = source({ standard: [error, error], low: [{ url: 'https://a/low.mp3' }] });
      const { result } = walk(call);
      await vi.runAllTimersAsync();
      await result;
      expect(asked).toEqual(order);
    });

    it('does not retry when the caller fixed the quality', async () => {
      const { call, asked } = source({ standard: [failing('network'), { url: 'https://a/s.mp3' }] });
      const { result, failures } = walk(call, { retryTransient: false, qualityOrder: ['standard'] });
      await vi.runAllTimersAsync();
      expect(await result).toBeNull();
      expect(asked).toEqual(['standard']);
      expect(failures[0]).toMatchObject({ code: 'network', attempts: 1, failureQuality: 'standard' });
    });

    it('keeps an HTTP status over a later failure without one', async () => {
      const { call } = source({
        standard: [failing('network', 404)],
        low: [failing('network'), failing('network')],
      });
      const { result, failures } = walk(call);
      await vi.runAllTimersAsync();
      await result;
      expect(failures[0]).toMatchObject({ code: 'http-status', status: 404, failureQuality: 'standard' });
    });

    it('stops at the budget and says so', async () => {
      const call = vi.fn(
        (options: CallPluginMethodOptions) =>
          new Promise((resolve) => setTimeout(() => resolve(null), (options.timeoutMs ?? 0) + 1000)),
      );
      const { result, failures } = walk(call, { budgetMs: 2500 });
      await vi.advanceTimersByTimeAsync(3000);
      expect(await result).toBeNull();
      expect(call).toHaveBeenCalledTimes(1);
      expect(failures).toEqual([
        { code: 'timeout', attempts: 1, failureQuality: 'standard', budgetExceeded: true },
      ]);
    });

    it('gives each try at most 20 seconds of a larger budget', async () => {
      const limits: number[] = [];
      const call = vi.fn((options: CallPluginMethodOptions) => {
        limits.push(options.timeoutMs ?? 0);
        return new Promise(() => undefined);
      });
      const { result } = walk(call, { budgetMs: 90000, qualityOrder: ['standard', 'low'] });
      await vi.advanceTimersByTimeAsync(31000);
      expect(await result).toBeNull();
      expect(limits).toEqual([20000, 10000]);
    });
  });

  it('rejects at once when cancelled', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(walk(source({}).call, { signal: controller.signal }).result).rejects.toMatchObject({
      failure: { code: 'cancelled' },
    });
  });
});

describe('source redirect', () => {
  const delegate = (
    hash: string,
    platform: string,
    fields: Partial<PluginDelegate> = {},
  ): PluginDelegate => ({
    hash,
    platform,
    sourceHash: hash,
    path: '',
    supportedMethod: ['getMediaSource', 'search'],
    supportedSearchType: ['music'],
    ...fields,
  });

  function directory(meta: Record<string, PluginMeta>, answers: Record<string, unknown>) {
    const delegates = [
      delegate('given', '甲', { lxSourceKey: 'kw' }),
      delegate('target', '乙', { lxSourceKey: 'tx' }),
      delegate('twin', '丙', { lxSourceKey: 'kw' }),
    ];
    const calls: { hash?: string; method: string; item?: unknown }[] = [];
    const sources: SourceDirectory = {
      call: async (options) => {
        calls.push({ hash: options.hash, method: options.method, item: options.args?.[0] });
        return answers[`${options.hash}:${options.method}`] ?? null;
      },
      delegate: (hash) => delegates.find((d) => d.hash === hash),
      meta: (hash) => meta[hash] ?? {},
      findByPlatform: (platform) => delegates.find((d) => d.platform === platform),
      implementsMethod: (hash, method) =>
        !!delegates.find((d) => d.hash === hash)?.supportedMethod.includes(method),
    };
    return { sources, calls };
  }

  const song = { platform: '甲', id: '1', title: '海阔天空', artist: 'Beyond', duration: 326 };
  const options = { hash: 'given', musicItem: song, quality: 'standard', qualityOrder: ['standard'] };

  it('plays the matched item of the target catalogue and says where it came from', async () => {
    const match = { id: 99, title: '海阔天空', artist: 'Beyond', duration: 327 };
    const { sources, calls } = directory(
      { given: { sourceRedirectPlatform: '乙' } },
      { 'target:search': { data: [match] }, 'target:getMediaSource': { url: 'https://b/99.mp3' } },
    );
    const attempted: string[] = [];
    const result = await getMediaSource(sources, {
      ...options,
      onPluginAttempt: (hash) => attempted.push(hash),
    });
    expect(result).toMatchObject({
      url: 'https://b/99.mp3',
      resolvedPluginHash: 'target',
      sourcePlatform: '乙',
      sourceMusic: { id: '99', platform: '乙' },
    });
    expect(attempted).toEqual(['target']);
    expect(calls.at(-1)).toMatchObject({ hash: 'target', method: 'getMediaSource', item: { id: '99' } });
  });

  it('asks a target of the same catalogue with the item as it is', async () => {
    const { sources, calls } = directory(
      { given: { sourceRedirectPlatform: '丙' } },
      { 'twin:getMediaSource': { url: 'https://c/1.mp3' } },
    );
    const result = await getMediaSource(sources, options);
    expect(result).toEqual({ url: 'https://c/1.mp3', quality: 'standard', resolvedPluginHash: 'twin' });
    expect(calls.map((call) => call.method)).toEqual(['getMediaSource']);
  });

  it.each([
    ['disabled', { given: { sourceRedirectPlatform: '乙' }, target: { enabled: false } }, {}],
    ['unmatched', { given: { sourceRedirectPlatform: '乙' } }, { 'target:search': { data: [] } }],
    ['set aside by the caller', { given: { sourceRedirectPlatform: '乙' } }, { exact: true }],
  ])('stays on the given source when the redirect is %s', async (_name, meta, answers) => {
    const { sources } = directory(meta, { ...answers, 'given:getMediaSource': { url: 'https://a/1.mp3' } });
    const exactSource = 'exact' in answers;
    const result = await getMediaSource(sources, { ...options, exactSource });
    expect(result).toMatchObject({ url: 'https://a/1.mp3', resolvedPluginHash: 'given' });
    expect(result?.sourcePlatform).toBeUndefined();
  });
});
