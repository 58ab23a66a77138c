export { MUSIC_SHEET_KEY, createMusicSheetService } from './service';
export type { MusicSheetService } from './service';
export { MUSIC_SHEET_FILE } from './store';
export { MutationQueue } from './mutation-queue';
export { PackedSongs } from './packed-songs';
export type { MutationJob } from './mutation-queue';
export {
  musicItemKey,
  slimMusicItem,
  isSlimMusicItem,
  isRadioItem,
  isRadioPlatform,
  isMusicItemLike,
  RADIO_PLATFORMS,
} from './music-item';
export type { MusicItem, SlimMusicItem } from './music-item';
export { isRadioStationRecord } from './radio-station';
export {
  FAVORITE_SHEET_ID,
  PLAY_QUEUE_SHEET_ID,
  DOWNLOADED_SHEET_ID,
  LEGACY_RADIO_SHEET_ID,
  SHEET_COUNT_LIMIT,
  SHEET_ITEM_LIMIT,
} from './types';
export { IMPORT_STOPPED, tooManySheets } from './imports';
export type {
  SheetMeta,
  SheetDetail,
  SheetEvent,
  SheetPatch,
  NewSheet,
  StarredSheet,
  StarrableSheet,
  AddMusicResult,
  IncomingSheet,
  ImportMode,
  ImportResult,
  ImportProgress,
  TrackRef,
} from './types';
