// Connects the player bar to the main window's player service.
import { PlayerState } from '@web/player';
import { appConfigClient, i18nClient, useAppConfig } from '@web/renderer/clients';
import { showToast } from '@web/renderer/overlays';
import type { PlayerBarControls, PlayerBarModel } from './PlayerBar';

export function usePlayerBarModel(): PlayerBarModel {
  const [desktopLyric] = useAppConfig<boolean>('lyric.enableDesktopLyric');
  return {
    item: null,
    state: PlayerState.None,
    repeatMode: 'queue-repeat',
    progress: { currentTime: 0, duration: Number.POSITIVE_INFINITY },
    volume: 1,
    speed: 1,
    quality: 'standard',
    fallback: null,
    desktopLyric: desktopLyric === true,
  };
}

const nothing = () => {};

export const playerBarControls: PlayerBarControls = {
  seekTo: nothing,
  setVolume: nothing,
  setSpeed: nothing,
  setQuality: async () => false,
  skipToPrev: nothing,
  togglePlayPause: nothing,
  skipToNext: nothing,
  toggleRepeatMode: nothing,
  clearPlayback: nothing,
  setDesktopLyric: (enabled) => appConfigClient.setConfig({ 'lyric.enableDesktopLyric': enabled }),
  saveDefaultQuality: (quality) => appConfigClient.setConfig({ 'playMusic.defaultQuality': quality }),
  qualityUnavailable: () => showToast(i18nClient.t('quality.unavailable'), { type: 'warn' }),
};
