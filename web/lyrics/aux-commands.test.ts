import { describe, expect, it, vi } from 'vitest';
import { bindFrameCommands, bindPlayerCommands, bindWindowCommands } from './aux-commands';
import type { FeedMusicItem } from './aux-feed';

function registrar() {
  const handlers = new Map<string, (data: unknown, from: string) => void>();
  return {
    onCommand: (command: string, handler: (data: unknown, from: string) => void) =>
      handlers.set(command, handler),
    send: (command: string, data?: unknown) => handlers.get(command)?.(data, 'lyric'),
    commands: () => [...handlers.keys()],
  };
}

function playerSetup(current: FeedMusicItem | null = null, volume = 0.5) {
  const sync = registrar();
  const full = { platform: 'radio-browser', id: 's1', url: 'http://stream' };
  const player = {
    togglePlayPause: vi.fn(),
    skipToNext: vi.fn(),
    skipToPrev: vi.fn(),
    getVolume: () => volume,
    setVolume: vi.fn(),
    setRepeatMode: vi.fn(),
    getCurrentMusic: () => current,
    getPlayableItem: vi.fn(async () => full),
  };
  const favourites = {
    isFavoriteMusic: (item: FeedMusicItem) => item.id === 'liked',
    addMusicToFavorite: vi.fn(),
    removeMusicFromFavorite: vi.fn(),
    toggleRadioFavorite: vi.fn(),
  };
  bindPlayerCommands(sync, player, favourites);
  return { sync, player, favourites, full };
}

describe('player commands', () => {
  it.each([
    ['play/pause', undefined, 'togglePlayPause', []],
    ['skip-next', undefined, 'skipToNext', []],
    ['skip-previous', undefined, 'skipToPrev', []],
    ['set-repeat-mode', 'shuffle', 'setRepeatMode', ['shuffle']],
  ] as const)('%s', (command, data, method, args) => {
    const { sync, player } = playerSetup();
    sync.send(command, data);
    expect(player[method].mock.calls).toEqual([args]);
  });

  it.each([
    ['volume-up', 0.98, 1],
    ['volume-up', 0.5, 0.55],
    ['volume-down', 0.03, 0],
  ])('%s from %s gives %s', (command, from, to) => {
    const { sync, player } = playerSetup(null, from);
    sync.send(command);
    expect(player.setVolume.mock.calls[0][0]).toBeCloseTo(to, 10);
  });

  it('ignores a repeat mode it does not know', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { sync, player } = playerSetup();
    sync.send('set-repeat-mode', 'sideways');
    expect(player.setRepeatMode).not.toHaveBeenCalled();
  });

  it('reports a failing action instead of leaving it unhandled', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { sync, player } = playerSetup();
    player.skipToNext.mockRejectedValueOnce(new Error('empty queue'));
    sync.send('skip-next');
    await Promise.resolve();
    await Promise.resolve();
    expect(error).toHaveBeenCalledWith('[appSync] skip-next failed:', expect.any(Error));
  });
});

describe('like/dislike', () => {
  it.each([
    ['adds a track that is not a favourite', { platform: 'kg', id: 'x' }, 'addMusicToFavorite'],
    ['removes a favourite track', { platform: 'kg', id: 'liked' }, 'removeMusicFromFavorite'],
  ] as const)('%s', (_name, item, method) => {
    const { sync, favourites } = playerSetup(item);
    sync.send('like/dislike');
    expect(favourites[method].mock.calls).toEqual([[[item]]]);
  });

  it('toggles a station in the radio favourites with a way to its full record', async () => {
    const station = { platform: 'radio-browser', id: 's1' };
    const { sync, favourites, player, full } = playerSetup(station);
    sync.send('like/dislike');
    const [item, getFullItem] = favourites.toggleRadioFavorite.mock.calls[0];
    expect(item).toBe(station);
    await expect(getFullItem()).resolves.toBe(full);
    expect(player.getPlayableItem).toHaveBeenCalledWith(station);
    expect(favourites.addMusicToFavorite).not.toHaveBeenCalled();
  });

  it('does nothing without a current item', () => {
    const { sync, favourites } = playerSetup(null);
    sync.send('like/dislike');
    expect(favourites.addMusicToFavorite).not.toHaveBeenCalled();
    expect(favourites.toggleRadioFavorite).not.toHaveBeenCalled();
  });
});

describe('window and frame commands', () => {
  it('flips the desktop lyric switch and toggles mini mode', () => {
    const sync = registrar();
    const config: Record<string, unknown> = { 'lyric.enableDesktopLyric': true };
    const targets = {
      getConfigByKey: (key: string) => config[key],
      setConfig: vi.fn((patch: Record<string, unknown>) => Object.assign(config, patch)),
      toggleMinimode: vi.fn(),
    };
    bindWindowCommands(sync, targets);
    sync.send('toggle-desktop-lyric');
    sync.send('toggle-desktop-lyric');
    sync.send('toggle-minimode');
    expect(targets.setConfig.mock.calls).toEqual([
      [{ 'lyric.enableDesktopLyric': false }],
      [{ 'lyric.enableDesktopLyric': true }],
    ]);
    expect(targets.toggleMinimode).toHaveBeenCalledTimes(1);
  });

  it('navigates to the named route and opens the full-screen player', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const sync = registrar();
    const targets = { openMusicDetail: vi.fn(), navigate: vi.fn() };
    bindFrameCommands(sync, targets);
    sync.send('navigate', 'radio');
    sync.send('navigate', { path: 'x' });
    sync.send('open-music-detail');
    expect(targets.navigate.mock.calls).toEqual([['/radio']]);
    expect(targets.openMusicDetail).toHaveBeenCalledTimes(1);
  });
});
