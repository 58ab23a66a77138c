import { describe, expect, it } from 'vitest';
import { LxRuntimeError } from '../failure';
import { checkPluginSource, checkPluginsAvailability, type SourceCheckDeps } from './source-check';
import type { GetMediaSourceOptions, MediaSourceResult, PluginDelegate, SourceCheckResult } from './types';

const TEXTS: Record<string, string> = {
  'plugin.source_check_not_audio': '播放地址未返回有效音频响应',
  'plugin.source_check_http_status': '服务返回 HTTP {{status}}',
  'plugin.source_check_no_url': '音源未返回播放地址',
  'plugin.source_check_network': '网络连接失败',
  'plugin.source_check_script_error': '音源脚本运行失败',
  'plugin.source_check_script_error_reason': '音源脚本出错：{{- reason}}',
};

interface Fixture {
  delegate?: Partial<PluginDelegate>;
  search?: unknown;
  resolve?: (options: GetMediaSourceOptions) => MediaSourceResult | null;
  probe?: unknown;
}

function deps(fixture: Fixture) {
  const warnings: unknown[][] = [];
  const resolved: GetMediaSourceOptions[] = [];
  const probed: Record<string, unknown>[] = [];
  const delegate: PluginDelegate = {
    hash: 'h',
    platform: '甲-kw',
    lxSourceKey: 'kw',
    sourceHash: 's',
    path: '',
    supportedMethod: ['getMediaSource'],
    ...fixture.delegate,
  };
  const d: SourceCheckDeps = {
    delegate: (hash) => (hash === 'h' ? delegate : undefined),
    callPluginMethod: async () => {
      if (fixture.search instanceof Error) throw fixture.search;
      return fixture.search;
    },
    getMediaSource: async (options) => {
      resolved.push(options);
      return fixture.resolve ? fixture.resolve(options) : { url: 'https://a/1.mp3', userAgent: 'UA' };
    },
    invoke: async <T>(_command: string, args?: Record<string, unknown>) => {
      probed.push(args ?? {});
      return (fixture.probe ?? { statusCode: 206, contentType: 'audio/mpeg' }) as T;
    },
    translate: (key, values) =>
      (TEXTS[key] ?? key).replace(/\{\{-? ?(\w+)\}\}/g, (_, name: string) => String(values?.[name])),
    warn: (...messages) => void warnings.push(messages),
  };
  return { d, warnings, resolved, probed };
}

describe('source check', () => {
  it("resolves a known track of the source's catalogue and probes it with its user agent", async () => {
    const { d, resolved, probed } = deps({});
    expect(await checkPluginSource('h', d)).toMatchObject({ state: 'available' });
    expect(resolved[0]).toMatchObject({
      musicItem: { platform: 'kw', id: '321946135', title: '海阔天空' },
      quality: 'standard',
      exactSource: true,
    });
    expect(resolved[0].budgetMs).toBeLessThanOrEqual(26000);
    expect(probed[0]).toMatchObject({ url: 'https://a/1.mp3', headers: { 'user-agent': 'UA' } });
  });

  it('uses the first search result that has an id', async () => {
    const { d, resolved } = deps({
      delegate: { supportedMethod: ['getMediaSource', 'search'] },
      search: { data: [{ title: 'no id' }, { id: '42', title: '找到' }] },
    });
    await checkPluginSource('h', d);
    expect(resolved[0].musicItem).toMatchObject({ id: '42' });
  });

  it.each<[string, Fixture, string]>([
    [
      'a web page',
      { probe: { statusCode: 200, contentType: 'text/html; charset=utf-8' } },
      '播放地址未返回有效音频响应',
    ],
    ['a refusal', { probe: { statusCode: 403, contentType: 'audio/mpeg' } }, '服务返回 HTTP 403'],
    ['no address', { resolve: () => null }, '音源未返回播放地址'],
    [
      'a recorded failure',
      {
        resolve: (options) => {
          options.onFailure?.({ code: 'network', attempts: 2 });
          return null;
        },
      },
      '网络连接失败',
    ],
    [
      'a failing search with no known track',
      {
        delegate: { supportedMethod: ['getMediaSource', 'search'], lxSourceKey: 'xx' },
        search: new Error('boom'),
      },
      '音源脚本运行失败',
    ],
    [
      'the error its script threw while resolving',
      {
        resolve: (options) => {
          options.onFailure?.({
            code: 'script-error',
            attempts: 1,
            scriptError: 'TypeError: x is not a function',
          });
          return null;
        },
      },
      '音源脚本出错：TypeError: x is not a function',
    ],
    [
      'the error its script threw while searching',
      {
        delegate: { supportedMethod: ['getMediaSource', 'search'], lxSourceKey: 'xx' },
        search: new LxRuntimeError('script-error', undefined, 'ReferenceError: y is not defined'),
      },
      '音源脚本出错：ReferenceError: y is not defined',
    ],
    [
      'a refused request, even when its script threw afterwards',
      {
        resolve: (options) => {
          options.onFailure?.({ code: 'network', attempts: 1, scriptError: 'Error: request failed' });
          return null;
        },
      },
      '网络连接失败',
    ],
  ])('tells a broken source by %s', async (_name, fixture, message) => {
    const { d, warnings } = deps(fixture);
    expect(await checkPluginSource('h', d)).toMatchObject({ state: 'unavailable', message });
    expect(warnings[0][0]).toBe('[lx-plugin]');
    expect(warnings[0][1]).toMatchObject({ event: 'source-check-failed', hash: 'h' });
  });

  it.each<[string, Fixture | null, Partial<SourceCheckResult>]>([
    ['unknown', null, { state: 'unavailable', message: '插件未加载' }],
    ['without getMediaSource', { delegate: { supportedMethod: ['search'] } }, { state: 'unsupported' }],
    [
      'that cannot search and has no known track',
      { delegate: { lxSourceKey: 'xx' } },
      { state: 'unsupported' },
    ],
  ])('calls a source %s what it is', async (_name, fixture, result) => {
    const { d } = deps(fixture ?? {});
    expect(await checkPluginSource(fixture ? 'h' : 'gone', d)).toMatchObject(result);
  });

  it('checks at most 4 at once and counts the outcomes', async () => {
    let running = 0;
    let most = 0;
    const states: Record<string, string[]> = {};
    const outcomes = ['available', 'unavailable', 'unsupported'] as const;
    const counts = await checkPluginsAvailability(
      ['a', 'b', 'c', 'd', 'e', 'f', 'a'],
      async (hash) => {
        running++;
        most = Math.max(most, running);
        await new Promise((resolve) => setTimeout(resolve, 5));
        running--;
        return { state: outcomes[hash.charCodeAt(0) % 3], checkedAt: 1 };
      },
      (hash, result) => (states[hash] ??= []).push(result.state),
    );
    expect(most).toBe(4);
    expect(counts).toEqual({ available: 2, unavailable: 2, unsupported: 2 });
    expect(states.a).toEqual(['checking', 'unavailable']);
  });
});
