import { afterEach, describe, expect, it, vi } from 'vitest';
import { slimMusicItem } from '@infra/music-sheet';
import { MediaPublisher, mediaState, type MediaState } from './media-publisher';
import { PlayerState } from './player-state';

const song = slimMusicItem({ platform: 'kw', id: '1', title: '晴天', artist: '歌手', album: '专辑' });

afterEach(() => vi.useRealTimers());

describe('now-playing state', () => {
  it.each([
    { name: 'no track', item: null, state: PlayerState.Playing, status: 'stopped' },
    { name: 'playing', item: song, state: PlayerState.Playing, status: 'playing' },
    { name: 'buffering counts as paused', item: song, state: PlayerState.Buffering, status: 'paused' },
    { name: 'no source counts as paused', item: song, state: PlayerState.None, status: 'paused' },
  ])('$name: $status', ({ item, state, status }) => {
    expect(mediaState(item, state, { currentTime: 3, duration: 200 }).status).toBe(status);
  });

  it('a stream of unknown length has no duration', () => {
    expect(mediaState(song, PlayerState.Playing, { currentTime: 3, duration: Infinity })).toEqual({
      title: '晴天',
      artist: '歌手',
      album: '专辑',
      duration: null,
      position: 3,
      status: 'playing',
      volume: 1,
      rate: 1,
      canPlay: true,
      canSeek: false,
      canGoNext: true,
      canGoPrevious: true,
    });
  });

  it.each([
    { name: 'an empty queue', item: null, queueLength: 0, can: [false, false, false] },
    { name: 'a track of known length', item: song, queueLength: 3, can: [true, true, true] },
  ])(
    'reports the real volume, rate and what the controls may do with $name',
    ({ item, queueLength, can }) => {
      const state = mediaState(
        item,
        PlayerState.Paused,
        { currentTime: 3, duration: 200 },
        {
          volume: 0.3,
          rate: 1.5,
          queueLength,
        },
      );
      expect(state).toMatchObject({ volume: 0.3, rate: 1.5 });
      expect([state.canPlay, state.canSeek, state.canGoNext]).toEqual(can);
    },
  );
});

describe('publishing', () => {
  it('sends at once, then at most once a second with the latest state', async () => {
    vi.useFakeTimers();
    const sent: number[] = [];
    const publisher = new MediaPublisher(
      (state: MediaState) => void sent.push(state.position),
      () => Date.now(),
    );
    const at = (position: number) => () =>
      mediaState(song, PlayerState.Playing, { currentTime: position, duration: 9 });
    publisher.request(at(1));
    publisher.request(at(2));
    publisher.request(at(3));
    expect(sent).toEqual([1]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toEqual([1, 3]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent).toEqual([1, 3]);
  });

  it('does not send the same state again', async () => {
    vi.useFakeTimers();
    const sent: number[] = [];
    const publisher = new MediaPublisher((state: MediaState) => void sent.push(state.position));
    const at = (position: number) => () =>
      mediaState(song, PlayerState.Paused, { currentTime: position, duration: 9 });
    publisher.request(at(4));
    await vi.advanceTimersByTimeAsync(1000);
    publisher.request(at(4));
    await vi.advanceTimersByTimeAsync(1000);
    publisher.request(at(5));
    expect(sent).toEqual([4, 5]);
  });

  it('a failing host command is ignored', () => {
    const publisher = new MediaPublisher(() =>
      Promise.reject(new Error('Command desktop_media_update not found')),
    );
    expect(() =>
      publisher.request(() => mediaState(null, PlayerState.None, { currentTime: 0, duration: 0 })),
    ).not.toThrow();
  });
});
