// The main window's radio favourites, shared by the radio page, the player's like command, the
// player bar and the auxiliary windows' feed.
import { useAtomValue } from 'jotai';
import { useEffect } from 'react';
import { serviceProxy } from '@infra/index';
import { MUSIC_SHEET_KEY, type MusicSheetService } from '@infra/music-sheet';
import { INTERNATIONAL_PLATFORM, RadioFavourites, type RadioMusicItem, type RadioPlatform } from '@web/radio';
import { rendererLogger } from './logger';

export const radioFavourites = new RadioFavourites({
  migrateLegacy: () => serviceProxy<MusicSheetService>(MUSIC_SHEET_KEY).migrateLegacyRadioFavorites(),
  warn: (message, name) => rendererLogger.warn(message, name),
});

export function useRadioFavourites(platform: RadioPlatform = INTERNATIONAL_PLATFORM): RadioMusicItem[] {
  // The list reports its own failures.
  useEffect(() => void radioFavourites.load(platform).catch(() => {}), [platform]);
  return useAtomValue(radioFavourites.listOf(platform).atom);
}

export function useIsRadioFavourite(item: { platform: string; id: string | number } | null): boolean {
  const platform = (item?.platform ?? INTERNATIONAL_PLATFORM) as RadioPlatform;
  const list = useAtomValue(
    radioFavourites.listOf(platform === 'radio-domestic' ? platform : INTERNATIONAL_PLATFORM).atom,
  );
  if (!item) return false;
  const id = platform === INTERNATIONAL_PLATFORM ? String(item.id).toLowerCase() : String(item.id);
  return list.some((station) => station.id === id);
}
