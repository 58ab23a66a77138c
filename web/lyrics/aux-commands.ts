import { isRadioPlatform } from '@infra/music-sheet';
import type { FeedMusicItem } from './aux-feed';

export type RepeatMode = 'queue-repeat' | 'shuffle' | 'loop';
const REPEAT_MODES: readonly string[] = ['queue-repeat', 'shuffle', 'loop'];

// The main window's face of the window-to-window sync, as far as command handlers use it.
export interface CommandRegistrar {
  onCommand(command: string, handler: (data: unknown, from: string) => void): void;
}

// The player service operations the auxiliary windows may ask for.
export interface CommandPlayer<Item extends FeedMusicItem = FeedMusicItem> {
  togglePlayPause(): unknown;
  skipToNext(): unknown;
  skipToPrev(): unknown;
  getVolume(): number;
  setVolume(volume: number): unknown;
  setRepeatMode(mode: RepeatMode): unknown;
  getCurrentMusic(): Item | null;
  // The full item behind the current slim one, for a radio favourite that needs its stream data.
  getPlayableItem(item: Item): Promise<Item | null>;
}

export interface FavouriteToggles<Item extends FeedMusicItem = FeedMusicItem> {
  isFavoriteMusic(item: Item): boolean;
  addMusicToFavorite(items: Item[]): unknown;
  removeMusicFromFavorite(items: Item[]): unknown;
  toggleRadioFavorite(item: Item, getFullItem: () => Promise<Item | null>): unknown;
}

const VOLUME_STEP = 0.05;

// Commands arrive from other windows; a failed action must not surface as an unhandled rejection.
function run(command: string, action: () => unknown): void {
  try {
    Promise.resolve(action()).catch((error: unknown) => console.error(`[appSync] ${command} failed:`, error));
  } catch (error) {
    console.error(`[appSync] ${command} failed:`, error);
  }
}

function toggleLike<Item extends FeedMusicItem>(
  player: CommandPlayer<Item>,
  favourites: FavouriteToggles<Item>,
) {
  const item = player.getCurrentMusic();
  if (!item) return;
  if (isRadioPlatform(item.platform)) {
    return favourites.toggleRadioFavorite(item, () => player.getPlayableItem(item));
  }
  if (favourites.isFavoriteMusic(item)) return favourites.removeMusicFromFavorite([item]);
  return favourites.addMusicToFavorite([item]);
}

export function bindPlayerCommands<Item extends FeedMusicItem>(
  sync: CommandRegistrar,
  player: CommandPlayer<Item>,
  favourites: FavouriteToggles<Item>,
): void {
  const bind = (command: string, action: (data: unknown) => unknown) =>
    sync.onCommand(command, (data) => run(command, () => action(data)));
  bind('play/pause', () => player.togglePlayPause());
  bind('skip-next', () => player.skipToNext());
  bind('skip-previous', () => player.skipToPrev());
  bind('volume-up', () => player.setVolume(Math.min(1, player.getVolume() + VOLUME_STEP)));
  bind('volume-down', () => player.setVolume(Math.max(0, player.getVolume() - VOLUME_STEP)));
  bind('set-repeat-mode', (data) => {
    if (typeof data === 'string' && REPEAT_MODES.includes(data))
      return player.setRepeatMode(data as RepeatMode);
    console.warn('[appSync] set-repeat-mode ignored an unknown mode:', data);
  });
  bind('like/dislike', () => toggleLike(player, favourites));
}

export interface WindowCommandTargets {
  getConfigByKey(key: string): unknown;
  setConfig(patch: Record<string, unknown>): void;
  toggleMinimode(): void;
}

// Bound at main-window start-up.
export function bindWindowCommands(sync: CommandRegistrar, targets: WindowCommandTargets): void {
  sync.onCommand('toggle-desktop-lyric', () =>
    run('toggle-desktop-lyric', () =>
      targets.setConfig({ 'lyric.enableDesktopLyric': !targets.getConfigByKey('lyric.enableDesktopLyric') }),
    ),
  );
  sync.onCommand('toggle-minimode', () => run('toggle-minimode', () => targets.toggleMinimode()));
}

export interface FrameCommandTargets {
  openMusicDetail(): void;
  navigate(path: string): void;
}

// Bound by the main window's frame, which owns the router and the full-screen player.
export function bindFrameCommands(sync: CommandRegistrar, targets: FrameCommandTargets): void {
  sync.onCommand('open-music-detail', () => run('open-music-detail', () => targets.openMusicDetail()));
  sync.onCommand('navigate', (data) => {
    if (typeof data !== 'string') {
      console.warn('[appSync] navigate ignored a route that is not text:', data);
      return;
    }
    run('navigate', () => targets.navigate('/' + data));
  });
}
