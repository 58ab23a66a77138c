import { atom, createStore } from 'jotai';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { startAuxFeed, type FeedMusicItem } from './aux-feed';
import { lyricStateAtom } from './lyric-atoms';
import { LyricParser } from './lyric-parser';

function setup(start: { item?: FeedMusicItem | null } = {}) {
  const store = createStore();
  const player = {
    currentMusicAtom: atom<FeedMusicItem | null>(start.item ?? null),
    playerStateAtom: atom(0),
    repeatModeAtom: atom('queue-repeat'),
    progressAtom: atom({ currentTime: 0, duration: Infinity }),
  };
  const sheetFavourites = new Set<string>();
  const radioFavourites = new Set<string>();
  let favouriteChanged = () => {};
  let radioChanged = () => {};
  const deps = {
    store,
    player,
    publisher: { syncAppState: vi.fn(), setSnapshotProvider: vi.fn() },
    favourites: {
      isFavoriteMusic: (item: FeedMusicItem) => sheetFavourites.has(String(item.id)),
      on: (_event: string, listener: () => void) => (favouriteChanged = listener),
      off: () => {},
    },
    radioFavourites: {
      load: vi.fn(async () => {}),
      isFavorite: (item: FeedMusicItem) => radioFavourites.has(String(item.id)),
      subscribe: (listener: () => void) => ((radioChanged = listener), () => {}),
    },
  };
  const stop = startAuxFeed(deps);
  const published = () => deps.publisher.syncAppState.mock.calls.map(([state]) => state);
  const snapshot = () => deps.publisher.setSnapshotProvider.mock.calls[0][0]();
  return {
    store,
    player,
    deps,
    stop,
    published,
    snapshot,
    sheetFavourites,
    radioFavourites,
    favouriteChanged: () => favouriteChanged(),
    radioChanged: () => radioChanged(),
  };
}

afterEach(() => vi.useRealTimers());

describe('state feed', () => {
  it('publishes all seven keys at start and answers snapshots with fresh values', () => {
    const feed = setup({ item: { platform: 'kg', id: '1' } });
    feed.sheetFavourites.add('1');
    expect(feed.published()).toEqual([
      {
        musicItem: { platform: 'kg', id: '1' },
        playerState: 0,
        repeatMode: 'queue-repeat',
        progress: { currentTime: 0, duration: null },
        currentLrc: null,
        fullLyric: null,
        isFavorite: false,
      },
    ]);
    feed.store.set(feed.player.playerStateAtom, 1);
    expect(feed.snapshot()).toMatchObject({ playerState: 1, isFavorite: true });
  });

  it('sends the whole lyric only when the lyric itself changes', () => {
    const feed = setup();
    const parser = new LyricParser('[00:01]one\n[00:02]two');
    const [one, two] = parser.getLyricItems();
    feed.deps.publisher.syncAppState.mockClear();
    feed.store.set(lyricStateAtom, { parser, currentLrc: undefined });
    feed.store.set(lyricStateAtom, { parser, currentLrc: one });
    feed.store.set(lyricStateAtom, { parser, currentLrc: two });
    feed.store.set(lyricStateAtom, null);
    expect(feed.published()).toEqual([
      { currentLrc: null, fullLyric: parser.getLyricItems() },
      { currentLrc: one },
      { currentLrc: two },
      { currentLrc: null, fullLyric: null },
    ]);
  });

  it('sends progress at once, then at most once a second, always ending on the last value', () => {
    vi.useFakeTimers();
    const feed = setup();
    feed.deps.publisher.syncAppState.mockClear();
    const at = (currentTime: number) =>
      feed.store.set(feed.player.progressAtom, { currentTime, duration: 200 });
    at(1);
    vi.advanceTimersByTime(250);
    at(1.25);
    vi.advanceTimersByTime(250);
    at(1.5);
    expect(feed.published()).toEqual([{ progress: { currentTime: 1, duration: 200 } }]);
    vi.advanceTimersByTime(499);
    expect(feed.published()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(feed.published()[1]).toEqual({ progress: { currentTime: 1.5, duration: 200 } });
    vi.advanceTimersByTime(3000);
    at(9);
    expect(feed.published()).toHaveLength(3);
    feed.stop();
  });

  it('follows the favourites sheet for a track and the radio list for a station', () => {
    const feed = setup();
    feed.deps.publisher.syncAppState.mockClear();
    feed.sheetFavourites.add('7');
    feed.store.set(feed.player.currentMusicAtom, { platform: 'kg', id: '7' });
    feed.sheetFavourites.delete('7');
    feed.favouriteChanged();

    const station = { platform: 'radio-browser', id: 's1' };
    feed.store.set(feed.player.currentMusicAtom, station);
    feed.radioFavourites.add('s1');
    feed.radioChanged();
    feed.store.set(feed.player.currentMusicAtom, { ...station, id: 's2' });
    expect(feed.deps.radioFavourites.load.mock.calls).toEqual([['radio-browser']]);
    expect(feed.published()).toEqual([
      { musicItem: { platform: 'kg', id: '7' }, isFavorite: true },
      { isFavorite: false },
      { musicItem: station, isFavorite: false },
      { isFavorite: true },
      { musicItem: { ...station, id: 's2' }, isFavorite: false },
    ]);
  });
});
