import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MusicItem } from '@infra/music-sheet';
import { LxRuntimeError } from '@web/sources';
import type { TimeWindow } from './time-window';
import {
  TrackSources,
  type MediaSourceRequest,
  type SourceDelegate,
  type TrackSourceDeps,
} from './track-sources';

const item = (platform: string, id = '7'): MusicItem => ({ platform, id, title: 'song', artist: 'singer' });
const source = (hash: string, platform: string, extra: Partial<SourceDelegate> = {}): SourceDelegate => ({
  hash,
  platform,
  supportedMethod: ['getMediaSource'],
  ...extra,
});
const longWindow = (): TimeWindow => ({
  deadline: performance.now() + 12000,
  signal: new AbortController().signal,
});

interface Setup {
  delegates?: SourceDelegate[];
  serving?: Record<string, string>;
  downloaded?: { path: string; quality: string } | null;
  fileExists?: boolean;
  account?: () => Promise<{ url: string } | null>;
  noAddress?: string[];
  config?: Record<string, unknown>;
  delivered?: string;
}

function sources(setup: Setup = {}) {
  const delegates = setup.delegates ?? [source('a:kw', 'kw')];
  const requests: MediaSourceRequest[] = [];
  const removed: string[] = [];
  const matched: string[] = [];
  const deps: TrackSourceDeps = {
    plugins: {
      getPluginByPlatform: (platform) =>
        delegates.find((d) => d.hash === setup.serving?.[platform]) ??
        delegates.find((d) => d.platform === platform) ??
        null,
      getSortedSupportedPlugin: () => delegates,
      getMediaSource: async (request) => {
        requests.push(request);
        if (setup.noAddress?.includes(request.hash)) {
          request.onFailure?.({ code: 'http-status', status: 404 });
          return null;
        }
        return {
          url: `http://${request.hash}/${request.musicItem.id}`,
          quality: setup.delivered ?? request.quality,
          resolvedPluginHash: request.hash,
        };
      },
      callPluginMethod: async () => null,
      matchOnPlugin: async (music, target) => {
        matched.push(target.hash);
        return { ...music, platform: target.platform, id: `m-${String(music.id)}` };
      },
    },
    downloads: {
      isDownloaded: () => setup.downloaded ?? null,
      removeDownload: (platform, id) => void removed.push(`${platform}/${id}`),
    },
    files: {
      isFile: async () => setup.fileExists ?? true,
      pathToAssetUrl: (path) => `asset://localhost/${encodeURIComponent(path)}`,
    },
    account: setup.account ? { getMusicUrl: setup.account } : undefined,
    getRawMusicItem: async () => null,
    getQueueRawItem: () => null,
    getConfig: (key) => setup.config?.[key],
    currentQuality: () => 'standard',
  };
  return { providers: new TrackSources(deps), requests, removed, matched };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('provider chain', () => {
  it.each([
    {
      name: 'a downloaded copy plays before any source is asked',
      setup: { downloaded: { path: '/m/a.mp3', quality: 'low' } },
      explicit: false,
      provider: 'downloaded',
    },
    {
      name: 'an explicit quality the copy does not have asks the source',
      setup: { downloaded: { path: '/m/a.mp3', quality: 'low' } },
      explicit: true,
      provider: 'plugin',
    },
    {
      name: 'a copy whose file is gone is forgotten and the source asked',
      setup: { downloaded: { path: '/m/a.mp3', quality: 'low' }, fileExists: false },
      explicit: false,
      provider: 'plugin',
    },
  ])('$name', async ({ setup, explicit, provider }) => {
    const { providers, removed } = sources(setup);
    const found = await providers.resolveTrackSource(item('kw'), 'high', longWindow(), {
      explicitQuality: explicit,
    });
    expect(found?.provider).toBe(provider);
    expect(removed).toEqual(setup.fileExists === false ? ['kw/7'] : []);
  });

  it.each([
    [undefined, true],
    [false, true],
    [true, false],
  ])(
    "a script's address is relayed public-only unless the switch allows more (switch %s)",
    async (allowed, publicOnly) => {
      const { providers } = sources({ config: { 'plugin.allowPrivateNetwork': allowed } });
      const found = await providers.resolveTrackSource(item('kw'), 'high', longWindow());
      expect(found?.provider).toBe('plugin');
      expect(found?.media.publicOnly).toBe(publicOnly);
    },
  );

  it('a "wy" track asks the account first and the source when the account gives nothing in time', async () => {
    vi.useFakeTimers();
    const slowAccount = sources({
      delegates: [source('a:wy', 'wy')],
      account: () => new Promise(() => {}),
    });
    const pending = slowAccount.providers.resolveTrackSource(item('wy'), 'standard', longWindow());
    await vi.advanceTimersByTimeAsync(2600);
    expect((await pending)?.provider).toBe('plugin');
    vi.useRealTimers();
    const account = sources({
      delegates: [source('a:wy', 'wy')],
      account: async () => ({ url: 'http://acc/1' }),
    });
    const found = await account.providers.resolveTrackSource(item('wy'), 'standard', longWindow());
    expect(found).toMatchObject({ provider: 'netease-account', media: { url: 'http://acc/1' } });
    expect(account.requests).toEqual([]);
  });

  it('without a source serving the platform the chain fails with "plugin-not-found"', async () => {
    const { providers } = sources({ delegates: [source('a:kw', 'kw')] });
    const failure = await providers.resolveTrackSource(item('tx'), 'standard', longWindow()).catch((e) => e);
    expect(failure).toBeInstanceOf(LxRuntimeError);
    expect((failure as LxRuntimeError).failure.code).toBe('plugin-not-found');
  });

  it('a source without an address fails with its own failure record', async () => {
    const { providers } = sources({ noAddress: ['a:kw'] });
    const failure = await providers.resolveTrackSource(item('kw'), 'standard', longWindow()).catch((e) => e);
    expect((failure as LxRuntimeError).failure).toEqual({ code: 'http-status', status: 404 });
  });
});

describe('when the chosen quality is missing', () => {
  it.each([
    { policy: 'lower', order: ['low', 'standard', 'high', 'super'], fallback: 'lower' },
    { policy: 'higher', order: ['low', 'standard', 'high', 'super'], fallback: 'higher' },
    { policy: 'skip', order: ['high'], fallback: 'lower' },
  ])('"$policy" asks for $order', async ({ policy, order, fallback }) => {
    const { providers, requests } = sources({ config: { 'playMusic.whenQualityMissing': policy } });
    await providers.resolveTrackSource(item('kw'), 'high', longWindow());
    expect(requests[0]).toMatchObject({
      quality: 'high',
      qualityOrder: order,
      qualityFallbackOrder: fallback,
    });
  });

  it('"skip" refuses another quality than the chosen one, so the track is skipped', async () => {
    const skip = sources({ config: { 'playMusic.whenQualityMissing': 'skip' }, delivered: 'low' });
    await expect(skip.providers.resolveTrackSource(item('kw'), 'high', longWindow())).rejects.toMatchObject({
      failure: { code: 'unsupported-quality' },
    });
    const lower = sources({ config: { 'playMusic.whenQualityMissing': 'lower' }, delivered: 'low' });
    expect((await lower.providers.resolveTrackSource(item('kw'), 'high', longWindow()))?.media.quality).toBe(
      'low',
    );
  });
});

describe('alternatives', () => {
  const delegates = [
    source('local', '本地'),
    source('other:tx', 'tx', { supportedMethod: ['getMediaSource', 'search'] }),
    source('lyrics:kg', 'kg', {
      supportedMethod: ['getMediaSource', 'search'],
      supportedSearchType: ['lyric'],
    }),
    source('a:kw', 'kw'),
    source('b:kw', 'kw'),
    source('c:kw', 'kw'),
  ];

  it('same catalog first, never the local source, a failed one or one that cannot search music', async () => {
    const { providers, requests, matched } = sources({ delegates });
    const jobs = await providers.alternativeSources(
      item('kw'),
      1,
      (hash) => hash !== 'a:kw' && hash !== 'c:kw',
    );
    const found = [];
    for (const job of jobs) found.push(await job(longWindow()));
    expect(found.map((s) => [s?.hash, s?.music.id, s?.alternate])).toEqual([
      ['b:kw', '7', true],
      ['other:tx', 'm-7', true],
    ]);
    expect(matched).toEqual(['other:tx']);
    // Alternatives ask at "standard" on exactly that source, without its redirect.
    expect(requests.every((r) => r.quality === 'standard' && r.exactSource)).toBe(true);
  });

  it('a job whose source failed meanwhile yields nothing', async () => {
    const failed = new Set<string>();
    const { providers, requests } = sources({ delegates });
    const [first] = await providers.alternativeSources(item('kw'), 1, (hash) => !failed.has(hash));
    failed.add('a:kw');
    expect(await first(longWindow())).toBeNull();
    expect(requests).toEqual([]);
  });
});

describe('refresh', () => {
  it('asks the same source for the same quality only, keeping the alternate mark', async () => {
    const { providers, requests } = sources();
    const fresh = await providers.refreshTrackSource(
      {
        media: { url: 'http://old', quality: 'high' },
        music: item('kw'),
        provider: 'plugin',
        hash: 'a:kw',
        alternate: true,
      },
      longWindow(),
      3,
    );
    expect(fresh).toMatchObject({ hash: 'a:kw', alternate: true, media: { url: 'http://a:kw/7' } });
    expect(requests[0]).toMatchObject({
      quality: 'high',
      qualityOrder: ['high'],
      retryTransient: false,
      exactSource: true,
    });
  });

  it.each([
    { provider: 'downloaded' as const, platform: 'kw' },
    { provider: 'plugin' as const, platform: '本地' },
  ])('gives nothing for a $provider source of platform $platform', async ({ provider, platform }) => {
    const { providers } = sources();
    const stale = { media: { url: 'x' }, music: item(platform), provider, hash: 'a:kw' };
    expect(await providers.refreshTrackSource(stale, longWindow(), 1)).toBeNull();
  });
});
