import type { MusicItem } from '@infra/music-sheet';

const LOCAL_PLATFORM = '本地';

/**
 * The length the player shows for a track. The media element guesses the length of an MP3 without
 * a length header from its first frames, which for a low, variable rate can be seconds for a
 * twelve-minute song; a library song's length was read from the whole file at the scan, so it
 * holds wherever the element knows none or less. A longer element length is real: playback goes
 * on that long.
 */
export function shownLength(elementLength: number, item: MusicItem | null): number {
  const known = item?.platform === LOCAL_PLATFORM ? item.duration : undefined;
  if (typeof known !== 'number' || !Number.isFinite(known) || known <= 0) return elementLength;
  return Number.isFinite(elementLength) && elementLength >= known ? elementLength : known;
}
