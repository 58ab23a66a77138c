import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installService } from '@infra/index';
import type { MusicItem } from '@infra/music-sheet';
import { NETEASE_ACCOUNT_KEY, type NeteaseRadarResult } from '@infra/netease-account';
import { RequestStatus } from '@web/renderer/components';
import { useRecommendLists, type RecommendTab } from './use-recommend-lists';

const song = (id: string): MusicItem => ({ id, platform: 'wy', title: id });

function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  let reject: (error: unknown) => void = () => undefined;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

function installAccount() {
  const radar = deferred<NeteaseRadarResult>();
  const daily = deferred<MusicItem[]>();
  installService(NETEASE_ACCOUNT_KEY, {
    getPrivateRadarSongs: () => radar.promise,
    getDailyRecommendSongs: () => daily.promise,
    getPrivateFmSongs: () => Promise.reject(new Error('offline')),
  });
  return { radar, daily };
}

const render = (connected: boolean, tab: RecommendTab) =>
  renderHook(
    (props: { connected: boolean; tab: RecommendTab }) => useRecommendLists(props.connected, props.tab),
    {
      initialProps: { connected, tab },
    },
  );

afterEach(() => installService(NETEASE_ACCOUNT_KEY, {}));

describe('useRecommendLists', () => {
  it('shows only the newest tab when the user switches while the radar loads', async () => {
    const account = installAccount();
    const view = render(true, 'radar');
    expect(view.result.current.status).toBe(RequestStatus.Pending);
    view.rerender({ connected: true, tab: 'daily' });
    await act(async () => account.daily.resolve([song('d1')]));
    await act(async () => account.radar.resolve({ isFallback: true, songs: [song('r1')] }));
    expect(view.result.current.songs).toEqual([song('d1')]);
    expect(view.result.current.status).toBe(RequestStatus.Done);
    view.rerender({ connected: true, tab: 'radar' });
    expect(view.result.current.songs).toEqual([]); // the late radar answer never landed
  });

  it('keeps the other lists when a tab fails, and empties all of them when the account goes', async () => {
    const account = installAccount();
    const view = render(true, 'daily');
    await act(async () => account.daily.resolve([song('d1')]));
    view.rerender({ connected: true, tab: 'fm' });
    await waitFor(() => expect(view.result.current.status).toBe(RequestStatus.Error));
    view.rerender({ connected: true, tab: 'daily' });
    expect(view.result.current.songs).toEqual([song('d1')]);

    view.rerender({ connected: false, tab: 'daily' });
    expect(view.result.current).toMatchObject({ songs: [], status: RequestStatus.Idle });
  });
});
