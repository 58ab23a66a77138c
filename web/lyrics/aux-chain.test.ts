import { atom, createStore } from 'jotai';
import { describe, expect, it, vi } from 'vitest';
import { createAppSyncAuxiliaryService, createAppSyncService, createTestBus } from '@infra/app-sync';
import { bindPlayerCommands } from './aux-commands';
import { startAuxFeed, type FeedMusicItem } from './aux-feed';
import { LyricManager } from './lyric-manager';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const LRC = '[ti:Fixture]\n[00:01.00]第一行\n[00:02.00]第二行\n[00:03.00]第三行';

// The main window's lyric manager and feed on one side of the channel, the lyric window on the other.
function chain() {
  const bus = createTestBus();
  const main = createAppSyncService(bus.channel('main'));
  const lyric = createAppSyncAuxiliaryService(bus.channel('lyric'));
  const store = createStore();
  const player = {
    currentMusicAtom: atom<FeedMusicItem | null>(null),
    playerStateAtom: atom(0),
    repeatModeAtom: atom('queue-repeat'),
    progressAtom: atom({ currentTime: 0, duration: 4 }),
  };
  const manager = new LyricManager({
    store,
    progressAtom: player.progressAtom,
    lyricSource: { getLyric: async () => ({ rawLrc: LRC }) },
    metaStore: { getMeta: async () => null, setMeta: async () => {} },
  });
  const controls = {
    togglePlayPause: vi.fn(),
    skipToNext: vi.fn(),
    skipToPrev: vi.fn(),
    getVolume: () => 1,
    setVolume: vi.fn(),
    setRepeatMode: vi.fn(),
    getCurrentMusic: () => store.get(player.currentMusicAtom),
    getPlayableItem: async () => null,
  };
  const favourites = {
    isFavoriteMusic: () => false,
    on: () => {},
    off: () => {},
    addMusicToFavorite: vi.fn(),
    removeMusicFromFavorite: vi.fn(),
    toggleRadioFavorite: vi.fn(),
  };
  bindPlayerCommands(main, controls, favourites);
  const radioFavourites = { load: async () => {}, isFavorite: () => false, subscribe: () => () => {} };
  startAuxFeed({ store, publisher: main, player, favourites, radioFavourites });

  async function play(item: FeedMusicItem) {
    store.set(player.currentMusicAtom, item);
    store.set(player.playerStateAtom, 1);
    await manager.fetchLyric(item);
  }
  function tick(currentTime: number) {
    store.set(player.progressAtom, { currentTime, duration: 4 });
    manager.updatePosition(currentTime);
  }
  return { lyric, play, tick, controls };
}

describe('main window to lyric window', () => {
  it('gives a lyric window that opens late the whole lyric and then each new line', async () => {
    const { lyric, play, tick } = chain();
    await play({ platform: 'kg', id: '1', title: '晴天' });
    tick(1.2);
    lyric.subscribeAppState(['musicItem', 'playerState', 'currentLrc', 'fullLyric', 'progress']);
    await settle();
    const state = lyric.getAppState();
    expect(state).toMatchObject({
      musicItem: { title: '晴天' },
      playerState: 1,
      currentLrc: { lrc: '第一行' },
    });
    expect((state.fullLyric as unknown[]).length).toBe(3);

    const seen: string[] = [];
    lyric.onStateChange((_state, changed) => seen.push(...Object.keys(changed)));
    tick(1.5);
    tick(2.1);
    await settle();
    expect(state.currentLrc).toMatchObject({ lrc: '第二行', index: 1 });
    // One line change, one message; the whole lyric is not sent again (progress follows its own pace).
    expect(seen.filter((key) => key !== 'progress')).toEqual(['currentLrc']);
  });

  it('carries one "skip-next" from the lyric window to one skip', async () => {
    const { lyric, controls } = chain();
    await settle();
    lyric.sendCommand('skip-next');
    await settle();
    expect(controls.skipToNext).toHaveBeenCalledTimes(1);
  });
});
