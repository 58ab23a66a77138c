import { localJsonStore } from '../storage';
import { countRecords, hasStores, openExistingDatabase, readAllRecords, readEach } from './legacy-database';

/** Set once the user answered the import question, or when there was nothing to ask about. */
export const LEGACY_MIGRATION_FLAG = 'migration.v1Completed';

const SHEET_DB = 'musicSheetDB';
const SHEETS = 'sheets';
const MUSIC = 'musicStore';
const PREFERENCE_DB = 'userPerferenceDB';
const PREFERENCES = 'perference';

export interface LegacyDetectResult {
  sheetCount: number;
  songCount: number;
}

export interface LegacyMusicItem {
  platform: string;
  id: string;
  title: string;
  [field: string]: unknown;
}

export interface LegacySheet {
  id: string;
  title: string;
  musicList: LegacyMusicItem[];
}

export interface LegacyStarredSheet {
  platform: string;
  id: string;
  [field: string]: unknown;
}

/** Where the older data goes; each operation rejects when its data could not be stored. */
export interface LegacyImportTarget {
  /** Appends the sheets after the user's own ones. */
  importSheets(sheets: LegacySheet[]): Promise<void>;
  starSheet(sheet: LegacyStarredSheet): Promise<void>;
  replacePlayQueue(items: LegacyMusicItem[]): Promise<void>;
  replaceRecentlyPlayed(items: LegacyMusicItem[]): Promise<void>;
  /** Resolves once everything imported is saved. */
  persist(): Promise<void>;
}

export type LegacyMigrationResult =
  | { success: true; sheetsImported: number; songsImported: number }
  | { success: false; sheetsImported: 0; songsImported: 0; error: string };

export function isLegacyMigrationDone(): boolean {
  return localJsonStore.get(LEGACY_MIGRATION_FLAG) === true;
}

export function markLegacyMigrationDone(): void {
  localJsonStore.set(LEGACY_MIGRATION_FLAG, true);
}

/** The counts of the older data, or null when there is nothing to import. */
export async function detectLegacyData(): Promise<LegacyDetectResult | null> {
  const db = await openExistingDatabase(SHEET_DB);
  if (!db) return null;
  try {
    if (!hasStores(db, SHEETS, MUSIC)) return null;
    const [sheetCount, songCount] = await countRecords(db, [SHEETS, MUSIC]);
    return sheetCount === 0 ? null : { sheetCount, songCount };
  } finally {
    db.close();
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function hasId(value: Record<string, unknown>): boolean {
  return value.id !== undefined && value.id !== null && value.id !== '';
}

/** A stored item usable by the current stores, or null. */
export function cleanLegacyItem(value: unknown): LegacyMusicItem | null {
  if (!isRecord(value) || !value.platform || !hasId(value)) return null;
  if (typeof value.title !== 'string' || value.title === '') return null;
  const { $$ref: _ref, $$localPath: _localPath, ...rest } = value;
  return { ...rest, platform: String(value.platform), id: String(value.id), title: value.title };
}

function cleanList(value: unknown): LegacyMusicItem[] {
  if (!Array.isArray(value)) return [];
  return value.map(cleanLegacyItem).filter((item): item is LegacyMusicItem => item !== null);
}

const trackKey = (platform: unknown, id: unknown) => `${String(platform)}\u0000${String(id)}`;

async function readLegacySheets(db: IDBDatabase): Promise<LegacySheet[]> {
  const records = (await readAllRecords(db, SHEETS)).filter(isRecord);
  const refs = new Map<string, IDBValidKey>();
  for (const record of records) {
    const list = Array.isArray(record.musicList) ? record.musicList : [];
    for (const ref of list) {
      if (!isRecord(ref)) continue;
      const key = trackKey(ref.platform, ref.id);
      if (!refs.has(key)) refs.set(key, [ref.platform, ref.id] as IDBValidKey);
    }
  }
  const stored = await readEach(db, MUSIC, [...refs.values()]);
  const found = new Map<string, LegacyMusicItem>();
  [...refs.keys()].forEach((key, index) => {
    const item = cleanLegacyItem(stored[index]);
    if (item) found.set(key, item);
  });

  return records.map((record) => ({
    id: record.id === undefined || record.id === null ? '' : String(record.id),
    title: typeof record.title === 'string' ? record.title : '',
    musicList: (Array.isArray(record.musicList) ? record.musicList : [])
      .filter(isRecord)
      .map((ref) => found.get(trackKey(ref.platform, ref.id)))
      .filter((item): item is LegacyMusicItem => item !== undefined),
  }));
}

async function importPreferences(target: LegacyImportTarget): Promise<void> {
  const db = await openExistingDatabase(PREFERENCE_DB);
  if (!db) return;
  try {
    const keys = ['starredMusicSheets', 'playList', 'recentlyPlayList'];
    const [starred, queue, history] = (await readEach(db, PREFERENCES, keys)).map((record) =>
      isRecord(record) ? record.value : undefined,
    );
    for (const sheet of Array.isArray(starred) ? starred : []) {
      if (!isRecord(sheet) || !sheet.platform || !hasId(sheet)) continue;
      // A starred sheet that cannot be kept is not worth failing the whole import for.
      await target
        .starSheet({ ...sheet, platform: String(sheet.platform), id: String(sheet.id) })
        .catch(() => {});
    }
    const queueItems = cleanList(queue);
    if (queueItems.length > 0) await target.replacePlayQueue(queueItems);
    const historyItems = cleanList(history);
    if (historyItems.length > 0) await target.replaceRecentlyPlayed(historyItems);
  } finally {
    db.close();
  }
}

/** Moves the older version's sheets, starred sheets, queue and history into the current stores. */
export async function migrateLegacyData(target: LegacyImportTarget): Promise<LegacyMigrationResult> {
  try {
    const db = await openExistingDatabase(SHEET_DB);
    if (!db) return { success: true, sheetsImported: 0, songsImported: 0 };
    let sheets: LegacySheet[];
    try {
      sheets = await readLegacySheets(db);
    } finally {
      db.close();
    }
    const songs = sheets.reduce((sum, sheet) => sum + sheet.musicList.length, 0);
    if (sheets.length > 0) await target.importSheets(sheets);
    await importPreferences(target);
    await target.persist();
    return { success: true, sheetsImported: sheets.length, songsImported: songs };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return { success: false, sheetsImported: 0, songsImported: 0, error: message };
  }
}
