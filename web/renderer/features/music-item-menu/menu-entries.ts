import { DOWNLOADED_SHEET_ID, PLAY_QUEUE_SHEET_ID, isRadioItem } from '@infra/music-sheet';
import { RECENTLY_PLAYED_SHEET_ID } from '@infra/recently-played';
import { LOCAL_PLATFORM } from '@web/sources/plugin-manager';

export type MenuEntryId =
  | 'info-id'
  | 'info-artist'
  | 'info-album'
  | 'separator'
  | 'play-next'
  | 'add-to-sheet'
  | 'remove-from-sheet'
  | 'remove-from-queue'
  | 'remove-from-recently-played'
  | 'reveal-in-explorer'
  | 'remove-download-record'
  | 'delete-local-file'
  | 'delete-local-music'
  | 'download';

export interface MenuTrack {
  platform: string;
  id: string | number;
  album?: unknown;
  localPath?: unknown;
}

const SPECIAL_SHEETS = [PLAY_QUEUE_SHEET_ID, RECENTLY_PLAYED_SHEET_ID, DOWNLOADED_SHEET_ID];

export function isLocalFile(item: MenuTrack): boolean {
  return item.platform === LOCAL_PLATFORM;
}

function hasText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

/**
 * The entries of the track menu for a selection, in display order. `isDownloaded` tells whether a
 * track has a download record with a path.
 */
export function musicItemMenuEntries(
  items: readonly MenuTrack[],
  sheetId: string | undefined,
  isDownloaded: (item: MenuTrack) => boolean,
): MenuEntryId[] {
  const single = items.length === 1 ? items[0] : undefined;
  const entries: MenuEntryId[] = [];
  if (single) {
    entries.push('info-id', 'info-artist');
    if (hasText(single.album)) entries.push('info-album');
    entries.push('separator');
  }
  const inQueue = sheetId === PLAY_QUEUE_SHEET_ID;

  // A station is never put into the main queue: the radio page plays it with its own player.
  if (items.some(isRadioItem)) {
    if (inQueue) entries.push('remove-from-queue');
    return withoutTrailingSeparator(entries);
  }

  entries.push('play-next', 'add-to-sheet');
  if (sheetId !== undefined && !SPECIAL_SHEETS.includes(sheetId)) entries.push('remove-from-sheet');
  if (inQueue) entries.push('remove-from-queue');
  if (sheetId === RECENTLY_PLAYED_SHEET_ID) entries.push('remove-from-recently-played');

  const downloaded = single !== undefined && isDownloaded(single);
  if (single && (downloaded || isLocalFile(single) || hasText(single.localPath)))
    entries.push('reveal-in-explorer');
  if (downloaded && sheetId === DOWNLOADED_SHEET_ID) entries.push('remove-download-record');
  if (downloaded) entries.push('delete-local-file');
  if (items.length > 0 && items.every(isLocalFile)) entries.push('delete-local-music');
  if (items.some((item) => !isDownloaded(item) && !isLocalFile(item))) entries.push('download');
  return entries;
}

function withoutTrailingSeparator(entries: MenuEntryId[]): MenuEntryId[] {
  return entries.at(-1) === 'separator' ? entries.slice(0, -1) : entries;
}
