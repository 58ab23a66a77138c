import type { SlimMusicItem } from './music-item';
import type { RelationList } from './relation-list';
import type { SongMap } from './song-map';

export const FAVORITE_SHEET_ID = 'favorite';
export const PLAY_QUEUE_SHEET_ID = '__play_queue__';
export const DOWNLOADED_SHEET_ID = '__downloaded__';
export const LEGACY_RADIO_SHEET_ID = '__radio_favorite__';
export const RESERVED_SHEET_IDS: readonly string[] = [
  FAVORITE_SHEET_ID,
  PLAY_QUEUE_SHEET_ID,
  DOWNLOADED_SHEET_ID,
  LEGACY_RADIO_SHEET_ID,
];
// Sheets whose edits are the system's own bookkeeping, not the user's library.
export const BOOKKEEPING_SHEET_IDS: readonly string[] = [
  PLAY_QUEUE_SHEET_ID,
  DOWNLOADED_SHEET_ID,
  LEGACY_RADIO_SHEET_ID,
];

export const SHEET_ITEM_LIMIT = 100000;
/** The user's own sheets, the favourites among them: far past any library kept by hand. */
export const SHEET_COUNT_LIMIT = 1000;

export type SheetType = 'user' | 'system';

export interface SheetRecord {
  id: string;
  title: string;
  artwork: string | null;
  description: string | null;
  type: SheetType;
  folderPath: string | null;
  sortOrder: number;
  createdAt: number;
  updatedAt: number;
}

export interface SheetRelation {
  sheetId: string;
  platform: string;
  musicId: string;
  sortOrder: number;
  addedAt: number;
}

export interface SheetItem {
  platform: string;
  id: string;
  title: string;
  artist: string;
  album: string;
  duration: number | null;
  artwork: string | null;
  raw: string | null;
}

export interface StarredSheet {
  platform: string;
  id: string;
  title: string | null;
  artwork: string | null;
  raw: string;
  sortOrder: number;
  starredAt: number;
}

// The stored songs by platform and id. The file keeps them as an object by joined key, the
// platform, a NUL and the id.
export type StoredSongs = SongMap<SheetItem>;

export interface MusicSheetDocument {
  sheets: SheetRecord[];
  relations: RelationList;
  items: StoredSongs;
  starred: StarredSheet[];
  /**
   * What the WebDAV sync last recorded of this library, saved with the sheets it describes: a
   * record that finds another mark here (a library reset, a save that never happened) is not
   * taken as the state both sides agreed on.
   */
  syncMark?: string;
  /** Songs no sheet names may be stored: a removal's clean-up has not run yet. */
  looseSongs?: true;
}

export interface SheetMeta extends SheetRecord {
  worksNum: number;
  latestArtwork: string | null;
}

export interface SheetDetail extends SheetMeta {
  musicList: SlimMusicItem[];
}

export interface SheetEvent {
  origin: 'user' | 'internal';
  sheetId?: string;
}

export interface NewSheet {
  title: string;
  artwork?: string | null;
  description?: string | null;
  type?: SheetType;
  folderPath?: string | null;
}

export interface SheetPatch {
  id: string;
  title?: string | null;
  artwork?: string | null;
  description?: string | null;
  sortOrder?: number | null;
}

export interface AddMusicResult {
  added: number;
  truncated: number;
}

// A sheet as backups and sync carry it.
export interface IncomingSheet {
  id?: string | null;
  title?: string | null;
  musicList?: unknown[] | null;
}

export type ImportMode = 'append' | 'overwrite';

export interface ImportResult {
  sheetsCount: number;
  songsCount: number;
  /** Songs past a sheet's cap, left out; absent when none were. */
  leftOut?: number;
  /** Sheets past the cap on the number of sheets, left out; absent when none were. */
  sheetsLeftOut?: number;
}

export type ImportProgress = (position: number, count: number, title: string) => void;

export interface TrackRef {
  platform: string;
  id: string | number;
}

export interface StarrableSheet {
  platform: string;
  id: string | number;
  title?: string | null;
  artwork?: string | null;
  [field: string]: unknown;
}
