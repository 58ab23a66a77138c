import { getDefaultStore } from 'jotai';
import { globalContext, invoke, listen, whenGlobalContextReady } from '@infra/index';
import type { MusicItem } from '@infra/music-sheet';
import { toAssetUrl } from '@infra/storage';
import { LyricManager, bindPlayerCommands, startAuxFeed } from '@web/lyrics';
import { resolveStationStreams } from '@web/radio';
import {
  PlayQueue,
  currentMusicAtom,
  playerStateAtom,
  progressAtom,
  repeatModeAtom,
  PlaybackError,
  PlayerService,
  TrackSources,
  attemptPlayback,
  createAudioController,
  monotonicNow,
  qualityAtom,
  setPlaybackLogger,
  type NowPlayingBridge,
  type WebAudioController,
} from '@web/player';
import {
  addRecentlyPlayed,
  appConfigClient,
  appSyncClient,
  downloadClient,
  FsUtilClient,
  mediaMetaClient,
  musicSheetClient,
  neteaseAccount,
  pluginClient,
  pluginLyrics,
  playQueueBridge,
  playerToast,
  pluginSources,
  radioFavourites,
  rendererLogger,
  requestForwarderClient,
} from './clients';

const CONTROLLER_KEY = 'web-audio';
const PIPELINE_KEY = 'playback-pipeline';
const PLAYER_KEY = 'player-service';

let controller: WebAudioController | null = null;
let player: PlayerService | null = null;

function slots(): Record<string, unknown> {
  return window as unknown as Record<string, unknown>;
}

/**
 * The main window's single audio controller. It is installed on the window under its registry key
 * (beside the attempt pipeline) so that the player and the whole-app tests reach the same instance.
 */
export function mainAudioController(): WebAudioController {
  if (controller) return controller;
  setPlaybackLogger(rendererLogger);
  void requestForwarderClient.setup();
  controller = createAudioController(CONTROLLER_KEY, { relay: requestForwarderClient });
  slots()[CONTROLLER_KEY] = controller;
  slots()[PIPELINE_KEY] = Object.freeze({ attemptPlayback, monotonicNow, PlaybackError });
  return controller;
}

const MEDIA_CONTROL_PLATFORMS = ['linux', 'darwin'];

// The desktop's now-playing display and media keys, through the host. Elsewhere none.
function systemMediaControls(): NowPlayingBridge | undefined {
  if (!MEDIA_CONTROL_PLATFORMS.includes(globalContext.platform)) return undefined;
  return {
    // A host without media controls answers "not found"; playback never depends on them.
    publish: (state) => invoke('desktop_media_update', { state }).catch(() => {}),
    onCommand: (handler) => void listen('desktop-media-command', handler).catch(() => {}),
  };
}

/** The main window's player service, the only object that drives playback. */
export function mainPlayer(): PlayerService {
  if (player) return player;
  const queue = new PlayQueue({ store: playQueueBridge });
  const sources = new TrackSources({
    plugins: pluginSources,
    // A downloaded copy still on disk plays before any source is asked.
    downloads: {
      isDownloaded: (item) => downloadClient.isDownloaded(item),
      removeDownload: (platform, id, deleteFile) => downloadClient.removeDownload(platform, id, deleteFile),
    },
    files: { isFile: (path) => FsUtilClient.isFile(path), pathToAssetUrl: (path) => toAssetUrl(path) },
    radio: {
      resolveStreams: async (item, signal) =>
        (await resolveStationStreams(item, signal)).map((line) => ({ ...line })),
    },
    // "wy" tracks play from the signed-in account first; signed out it answers none.
    account: {
      getMusicUrl: async (id, quality) => {
        const answer = await neteaseAccount.getMusicUrl(id, quality);
        return answer ? { ...answer } : null;
      },
    },
    getRawMusicItem: (platform, id) => musicSheetClient.getRawMusicItem(platform, id),
    getQueueRawItem: (item) => queue.getRawItem(item),
    getConfig: (key) => appConfigClient.getConfigByKey(key),
    currentQuality: () => getDefaultStore().get(qualityAtom),
  });
  const lyrics = new LyricManager({
    lyricSource: pluginLyrics,
    metaStore: mediaMetaClient,
    progressAtom,
    outsideLyric: (id) => neteaseAccount.getLyric(id),
  });
  player = new PlayerService({
    controller: mainAudioController(),
    queue,
    sources,
    plugins: pluginSources,
    config: appConfigClient,
    toast: playerToast,
    lyrics,
    recentlyPlayed: { add: (item) => addRecentlyPlayed(item) },
    nowPlaying: systemMediaControls(),
    appVersion: () => globalContext.appVersion,
    attachWindowEvents: true,
  });
  slots()[PLAYER_KEY] = player;
  return player;
}

// What the lyric and mini-mode windows see of the player and may ask of it.
function linkAuxiliaryWindows(service: PlayerService): void {
  bindPlayerCommands<MusicItem>(
    appSyncClient,
    {
      togglePlayPause: () => service.togglePlayPause(),
      skipToNext: () => service.skipToNext(),
      skipToPrev: () => service.skipToPrev(),
      getVolume: () => service.getVolume(),
      setVolume: (volume) => service.setVolume(volume),
      setRepeatMode: (mode) => service.setRepeatMode(mode),
      getCurrentMusic: () => service.currentMusic,
      getPlayableItem: (item) => service.getPlayableMusicItem(item),
    },
    {
      isFavoriteMusic: (item) => musicSheetClient.isFavoriteMusic(item),
      addMusicToFavorite: (items) => musicSheetClient.addMusicToFavorite(items),
      removeMusicFromFavorite: (items) => musicSheetClient.removeMusicFromFavorite(items),
      toggleRadioFavorite: (item, getFullItem) => radioFavourites.toggleRadioFavorite(item, getFullItem),
    },
  );
  startAuxFeed({
    publisher: appSyncClient,
    player: { currentMusicAtom, playerStateAtom, repeatModeAtom, progressAtom },
    favourites: musicSheetClient,
    radioFavourites,
  });
}

/**
 * Start-up of the player once the clients it uses are ready. A failure fails the window's start-up:
 * a window without its player would only look usable.
 */
export async function setupPlayer(): Promise<void> {
  await musicSheetClient.setup();
  await whenGlobalContextReady();
  await pluginClient.whenReady();
  const service = mainPlayer();
  await service.setup();
  linkAuxiliaryWindows(service);
}
