// Connects the player bar to the main window's player service: its state atoms in, its calls out.
import {
  appConfigClient,
  i18nClient,
  useAppConfig,
  useCurrentMusic,
  usePlayerState,
  useProgress,
  useQuality,
  useRepeatMode,
  useSourceFallbackInfo,
  useSpeed,
  useVolume,
} from '@web/renderer/clients';
import { showToast } from '@web/renderer/overlays';
import { mainPlayer } from '../../playback-engine';
import type { PlayerBarControls, PlayerBarModel } from './PlayerBar';

export function usePlayerBarModel(): PlayerBarModel {
  const [desktopLyric] = useAppConfig<boolean>('lyric.enableDesktopLyric');
  return {
    item: useCurrentMusic(),
    state: usePlayerState(),
    repeatMode: useRepeatMode(),
    progress: useProgress(),
    volume: useVolume(),
    speed: useSpeed(),
    quality: useQuality(),
    fallback: useSourceFallbackInfo(),
    desktopLyric: desktopLyric === true,
  };
}

// The player reports its own failures; the bar only keeps a rejected call from going unhandled.
const quietly = (run: () => Promise<unknown> | unknown) => {
  void Promise.resolve()
    .then(run)
    .catch((error: unknown) => console.error('[PlayerBar]', error));
};

export const playerBarControls: PlayerBarControls = {
  seekTo: (seconds) => mainPlayer().seekTo(seconds),
  setVolume: (volume) => mainPlayer().setVolume(volume),
  setSpeed: (rate) => mainPlayer().setSpeed(rate),
  setQuality: (quality) => mainPlayer().setQuality(quality),
  skipToPrev: () => quietly(() => mainPlayer().skipToPrev()),
  togglePlayPause: () => quietly(() => mainPlayer().togglePlayPause()),
  skipToNext: () => quietly(() => mainPlayer().skipToNext()),
  toggleRepeatMode: () => mainPlayer().toggleRepeatMode(),
  clearPlayback: () => mainPlayer().clearPlayback(),
  setDesktopLyric: (enabled) => appConfigClient.setConfig({ 'lyric.enableDesktopLyric': enabled }),
  saveDefaultQuality: (quality) => appConfigClient.setConfig({ 'playMusic.defaultQuality': quality }),
  qualityUnavailable: () => showToast(i18nClient.t('quality.unavailable'), { type: 'warn' }),
};
