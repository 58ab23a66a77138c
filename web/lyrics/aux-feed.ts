import { getDefaultStore, type Atom } from 'jotai';
import { isRadioPlatform } from '@infra/music-sheet';
import { lyricStateAtom } from './lyric-atoms';
import type { LyricParser } from './lyric-parser';
import type { PlaybackProgress } from './lyric-manager';
import { createPublishThrottle } from './publish-throttle';

export interface FeedMusicItem {
  platform: string;
  id: string | number;
  [field: string]: unknown;
}

// The main window's face of the window-to-window sync, as far as the feed uses it.
export interface StatePublisher {
  syncAppState(state: Record<string, unknown>): void;
  setSnapshotProvider(provider: () => Record<string, unknown>): void;
}

// The player service's state atoms.
export interface PlayerStateAtoms<Item extends FeedMusicItem = FeedMusicItem> {
  currentMusicAtom: Atom<Item | null>;
  playerStateAtom: Atom<number>;
  repeatModeAtom: Atom<string>;
  progressAtom: Atom<PlaybackProgress>;
}

// The music sheet client's favourites sheet and its change event.
export interface FavouriteSheetView<Item = FeedMusicItem> {
  isFavoriteMusic(item: Item): boolean;
  on(event: 'favoriteChange', listener: () => void): unknown;
  off(event: 'favoriteChange', listener: () => void): unknown;
}

// The radio favourites lists, one per radio platform.
export interface RadioFavouritesView<Item = FeedMusicItem> {
  load(platform: string): unknown;
  isFavorite(item: Item): boolean;
  subscribe(listener: () => void): () => void;
}

export interface AuxFeedDeps<Item extends FeedMusicItem = FeedMusicItem> {
  publisher: StatePublisher;
  player: PlayerStateAtoms<Item>;
  favourites: FavouriteSheetView<Item>;
  radioFavourites: RadioFavouritesView<Item>;
  store?: ReturnType<typeof getDefaultStore>;
}

const PROGRESS_INTERVAL_MS = 1000;

function listenToFavourites<Item>(favourites: FavouriteSheetView<Item>, listener: () => void): () => void {
  favourites.on('favoriteChange', listener);
  return () => void favourites.off('favoriteChange', listener);
}

// JSON has no infinity; a live stream's unknown length travels as null.
function progressValue(progress: PlaybackProgress) {
  const duration = Number.isFinite(progress.duration) ? progress.duration : null;
  return { currentTime: progress.currentTime, duration };
}

// Publishes what the lyric and mini-mode windows show. Started by the player service once its
// own command handlers are bound; returns a stop function for tests and reloads.
export function startAuxFeed<Item extends FeedMusicItem>(deps: AuxFeedDeps<Item>): () => void {
  const store = deps.store ?? getDefaultStore();
  const { publisher, player, favourites, radioFavourites } = deps;
  const loadedRadioLists = new Set<string>();
  const parserOf = () => store.get(lyricStateAtom)?.parser ?? null;
  let lastParser: LyricParser | null = parserOf();

  function isFavorite(): boolean {
    const item = store.get(player.currentMusicAtom);
    if (!item) return false;
    if (isRadioPlatform(item.platform)) return radioFavourites.isFavorite(item);
    return favourites.isFavoriteMusic(item);
  }

  function loadRadioList(item: Item | null): void {
    if (!item || !isRadioPlatform(item.platform) || loadedRadioLists.has(item.platform)) return;
    loadedRadioLists.add(item.platform);
    // The radio favourites client reports its own failures.
    Promise.resolve(radioFavourites.load(item.platform)).catch(() => {});
  }

  function snapshot(): Record<string, unknown> {
    const lyric = store.get(lyricStateAtom);
    return {
      musicItem: store.get(player.currentMusicAtom),
      playerState: store.get(player.playerStateAtom),
      repeatMode: store.get(player.repeatModeAtom),
      progress: progressValue(store.get(player.progressAtom)),
      currentLrc: lyric?.currentLrc ?? null,
      fullLyric: lyric?.parser.getLyricItems() ?? null,
      isFavorite: isFavorite(),
    };
  }

  const progress = createPublishThrottle(PROGRESS_INTERVAL_MS, (value: PlaybackProgress) =>
    publisher.syncAppState({ progress: progressValue(value) }),
  );

  const stops = [
    store.sub(player.currentMusicAtom, () => {
      const item = store.get(player.currentMusicAtom);
      loadRadioList(item);
      publisher.syncAppState({ musicItem: item, isFavorite: isFavorite() });
    }),
    store.sub(player.playerStateAtom, () =>
      publisher.syncAppState({ playerState: store.get(player.playerStateAtom) }),
    ),
    store.sub(player.repeatModeAtom, () =>
      publisher.syncAppState({ repeatMode: store.get(player.repeatModeAtom) }),
    ),
    store.sub(lyricStateAtom, () => {
      const lyric = store.get(lyricStateAtom);
      const state: Record<string, unknown> = { currentLrc: lyric?.currentLrc ?? null };
      const parser = lyric?.parser ?? null;
      // The whole list travels only when the lyric itself changed, not on every line.
      if (parser !== lastParser) {
        lastParser = parser;
        state.fullLyric = parser?.getLyricItems() ?? null;
      }
      publisher.syncAppState(state);
    }),
    listenToFavourites(favourites, () => publisher.syncAppState({ isFavorite: isFavorite() })),
    radioFavourites.subscribe(() => publisher.syncAppState({ isFavorite: isFavorite() })),
    store.sub(player.progressAtom, () => progress.push(store.get(player.progressAtom))),
    () => progress.cancel(),
  ];

  publisher.syncAppState(snapshot());
  publisher.setSnapshotProvider(snapshot);
  return () => stops.forEach((stop) => stop());
}
