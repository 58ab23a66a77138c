import { describe, expect, it, vi } from 'vitest';
import type { MediaMetaData, MediaMetaService, MetaChangeListener } from '@infra/media-meta';
import { MediaMetaClient } from './media-meta-client';

// A store holding two entries that counts what the client asks of it.
function fakeService() {
  const data = new Map<string, MediaMetaData>([
    ['kw\u00001', { lyricOffset: 1 }],
    ['kw\u00002', { matchedArtwork: 'x' }],
  ]);
  let listener: MetaChangeListener = () => {};
  const service = {
    getMeta: vi.fn(
      async (platform: string, id: string | number) => data.get(`${platform}\u0000${id}`) ?? null,
    ),
    batchGetMeta: vi.fn(async (items: Array<{ platform: string; musicId: string }>) =>
      items.flatMap(({ platform, musicId }): Array<[string, MediaMetaData]> => {
        const key = `${platform}\u0000${musicId}`;
        return data.has(key) ? [[key, data.get(key)!]] : [];
      }),
    ),
    onMetaChanged: vi.fn((next: MetaChangeListener) => {
      listener = next;
      return () => {
        listener = () => {};
      };
    }),
  };
  return {
    service: service as unknown as MediaMetaService,
    calls: service,
    announce: (...args: Parameters<MetaChangeListener>) => listener(...args),
  };
}

describe('MediaMetaClient', () => {
  it('fetches only uncached rows in one batch and then answers from its cache', async () => {
    const fake = fakeService();
    const client = new MediaMetaClient(() => fake.service);
    await client.getMeta('kw', 1);
    await client.preload([
      { platform: 'kw', id: 1 },
      { platform: 'kw', id: 2 },
      { platform: 'kw', id: 3 },
    ]);

    expect(fake.calls.batchGetMeta).toHaveBeenCalledExactlyOnceWith([
      { platform: 'kw', musicId: '2' },
      { platform: 'kw', musicId: '3' },
    ]);
    expect(client.getMetaSync('kw', '2')).toEqual({ matchedArtwork: 'x' });
    expect(client.getMetaSync('kw', 3)).toBeNull();
    await client.getMeta('kw', '1');
    expect(fake.calls.getMeta).toHaveBeenCalledTimes(1);
  });

  it('follows the store’s changes and passes them on past a failing listener', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = fakeService();
    const client = new MediaMetaClient(() => fake.service);
    client.setup();
    client.setup();
    await client.getMeta('kw', 1);
    const seen: unknown[] = [];
    client.onMetaChanged(() => {
      throw new Error('broken row');
    });
    client.onMetaChanged((change) => seen.push(change.meta));

    fake.announce({ platform: 'kw', musicId: '1', meta: { lyricOffset: 2 } });
    expect(client.getMetaSync('kw', 1)).toEqual({ lyricOffset: 2 });
    fake.announce({ platform: 'kw', musicId: '1', meta: null });
    expect(client.getMetaSync('kw', 1)).toBeNull();

    expect(seen).toEqual([{ lyricOffset: 2 }, null]);
    expect(error).toHaveBeenCalledWith('[mediaMeta] change listener error:', expect.any(Error));
    expect(fake.calls.onMetaChanged).toHaveBeenCalledTimes(1);
    error.mockRestore();
  });
});
