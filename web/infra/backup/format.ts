import { JsonDepthError, isCutOffJson, parseJsonKeepingIds } from '../json-parse';
import {
  LEGACY_RADIO_SHEET_ID,
  SHEET_ITEM_LIMIT,
  isMusicItemLike,
  isRadioItem,
  musicItemKey,
  type MusicItem,
} from '../music-sheet';
import { sheetsHash, type BackupSheet } from './hash';
import { LINEAGE_LIMIT } from './round-trust';

export const BACKUP_VERSION = 1;
export const UNSUPPORTED_FORMAT = '不支持的备份文件格式';
export const WEBDAV_BACKUP_PATH = '/UlvoPlayer/UlvoPlayerBackup.json';

export interface BackupFile {
  version: number;
  createdAt: number;
  /** Counts the uploads of a synced file; readers that do not know it pass over it. */
  generation?: number;
  /**
   * The shape hashes of the files this one was made from, newest first: a device finds the file
   * it last synced with among them. Readers that do not know it pass over it.
   */
  lineage?: string[];
  /**
   * Songs this upload put back although the file it replaced no longer had them: its device could
   * not show they were removed by a user. Each is a sheet id, a NUL and the song's key; the device
   * that removed one is told. Readers that do not know it pass over it.
   */
  restored?: string[];
  musicSheets: unknown[];
}

/** What a synced upload carries besides its sheets: its upload count and its makings. */
export interface Descent {
  generation: number;
  lineage: readonly string[];
  /** See BackupFile.restored. */
  restored?: readonly string[];
}

// Enough to tell a user how many songs came back, small beside any backup.
export const RESTORED_LIMIT = 1000;

export function makeBackup(sheets: readonly BackupSheet[], now: number, descent?: Descent): BackupFile {
  const generation = descent?.generation ?? 0;
  const lineage = descent?.lineage ?? [];
  return {
    version: BACKUP_VERSION,
    createdAt: now,
    ...(generation > 0 ? { generation } : {}),
    ...(lineage.length > 0 ? { lineage: [...lineage] } : {}),
    ...(descent?.restored?.length ? { restored: descent.restored.slice(0, RESTORED_LIMIT) } : {}),
    musicSheets: [...sheets],
  };
}

// The makings a file names; anything else there names none (a hand edit, another program).
function lineageOf(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.filter((entry): entry is string => typeof entry === 'string').slice(0, LINEAGE_LIMIT);
}

function restoredOf(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.filter((entry): entry is string => typeof entry === 'string').slice(0, RESTORED_LIMIT);
}

// A file's upload count; a file without one (from a version that wrote none) counts as 0.
function generationOf(value: unknown): number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value > 0 ? value : 0;
}

// The file's own levels (document, sheet list, sheet, song list) leave a song's fields room for
// any nesting a source gives them.
const MAX_DEPTH = 64;

/** A backup as it is taken in. */
export interface BackupDocument {
  createdAt: number;
  /**
   * The sheets, the legacy radio sheet, radio items and repeated songs dropped, each within the
   * sheet store's cap.
   */
  sheets: BackupSheet[];
  /** Songs past a sheet's cap, left out. */
  leftOut: number;
  /** The title of the first sheet cut at the cap; null when none was. */
  overfullTitle: string | null;
  /** How many sheets the file holds, the legacy radio sheet included. */
  writtenCount: number;
  /**
   * The hash of the sheets as written, radio entries and repeats included, when cleaning changed
   * them: the device that wrote the file may have hashed those. Null when they are `sheets`.
   */
  writtenHash: string | null;
  /** Sheets listed again under an id listed before, taken in with the first. */
  mergedDuplicates: number;
  /** The file's upload count (see BackupFile); 0 where it has none. */
  generation: number;
  /** The file's makings (see BackupFile); empty where it names none. */
  lineage: string[];
  /** See BackupFile.restored; empty where it names none. */
  restored: string[];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isBackupSheet(entry: unknown): entry is BackupSheet {
  if (!isRecord(entry)) return false;
  const { id, title, musicList } = entry;
  return (
    typeof id === 'string' &&
    typeof title === 'string' &&
    Array.isArray(musicList) &&
    musicList.every((item) => isMusicItemLike(item))
  );
}

/**
 * A text that is not JSON at all. The user reads the format's refusal; the parser's own words are
 * for the log. `cutOff`: the text is the start of a backup that ends too soon, as a file read
 * while another device was still writing it is.
 */
export class NotJsonError extends Error {
  constructor(
    readonly cutOff: boolean,
    readonly detail: string,
  ) {
    super(UNSUPPORTED_FORMAT);
    this.name = 'NotJsonError';
  }
}

function parseDocument(text: string): unknown {
  try {
    return parseJsonKeepingIds(text, { maxDepth: MAX_DEPTH });
  } catch (error) {
    if (error instanceof JsonDepthError) throw new Error(UNSUPPORTED_FORMAT, { cause: error });
    if (!(error instanceof SyntaxError)) throw error;
    throw new NotJsonError(text.trimStart().startsWith('{') && isCutOffJson(text), error.message);
  }
}

/**
 * The backup in the text: version 1, or no version and a list of sheets. A document with any
 * entry outside that shape is not a backup of this app (a damaged file, another program's export)
 * and is refused whole: taking in the part that can be read would replace the user's sheets with
 * less than the file holds.
 */
export function readBackup(text: string, now: number): BackupDocument {
  const data = parseDocument(text);
  if (!isRecord(data)) throw new Error(UNSUPPORTED_FORMAT);
  const { version, createdAt, musicSheets, generation, lineage, restored } = data;
  if (!Array.isArray(musicSheets) || (version !== BACKUP_VERSION && version !== undefined))
    throw new Error(UNSUPPORTED_FORMAT);
  if (!musicSheets.every(isBackupSheet)) throw new Error(UNSUPPORTED_FORMAT);
  // Two sheets under one id are one sheet to every reader: they are taken in as one, with the
  // songs of both, before the cap is counted.
  const { sheets: distinct, merged: mergedDuplicates } = joinRepeatedIds(musicSheets);
  const { sheets, leftOut, overfullTitle } = capSheets(cleanSheets(distinct));
  const cleaned =
    mergedDuplicates > 0 ||
    sheets.length !== musicSheets.length ||
    sheets.some((sheet, index) => sheet.musicList.length !== musicSheets[index].musicList.length);
  return {
    mergedDuplicates,
    createdAt: version !== undefined && typeof createdAt === 'number' ? createdAt : now,
    sheets,
    leftOut,
    overfullTitle,
    writtenCount: musicSheets.length,
    writtenHash: cleaned ? sheetsHash(musicSheets) : null,
    generation: generationOf(generation),
    lineage: lineageOf(lineage),
    restored: restoredOf(restored),
  };
}

// The sheets in the order of their first place, each id once, a repeat's songs after the first's.
function joinRepeatedIds(sheets: readonly BackupSheet[]): { sheets: BackupSheet[]; merged: number } {
  const byId = new Map<string, BackupSheet>();
  let merged = 0;
  for (const sheet of sheets) {
    const first = byId.get(sheet.id);
    if (!first) {
      byId.set(sheet.id, { id: sheet.id, title: sheet.title, musicList: sheet.musicList });
      continue;
    }
    first.musicList = first.musicList.concat(sheet.musicList);
    merged += 1;
  }
  return { sheets: Array.from(byId.values()), merged };
}

// A sheet holds a song once: a repeat is dropped here, so that what is counted and hashed is
// what the sheet will hold.
function distinctSongs(list: readonly MusicItem[]): MusicItem[] {
  const seen = new Set<string>();
  return list.filter((item) => {
    const key = musicItemKey(item);
    if (isRadioItem(item) || seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// The legacy radio sheet and radio items are the radio favourites' now.
function cleanSheets(sheets: readonly BackupSheet[]): BackupSheet[] {
  return sheets
    .filter((sheet) => sheet.id !== LEGACY_RADIO_SHEET_ID)
    .map((sheet) => ({ id: sheet.id, title: sheet.title, musicList: distinctSongs(sheet.musicList) }));
}

/**
 * Each sheet's first songs up to the sheet store's cap: a sheet past it would only be cut there on
 * the way in, after every song had been stored (and the next start had read them all).
 */
export function capSheets(sheets: BackupSheet[]): {
  sheets: BackupSheet[];
  leftOut: number;
  overfullTitle: string | null;
} {
  let leftOut = 0;
  let overfullTitle: string | null = null;
  const capped = sheets.map((sheet) => {
    if (sheet.musicList.length <= SHEET_ITEM_LIMIT) return sheet;
    leftOut += sheet.musicList.length - SHEET_ITEM_LIMIT;
    overfullTitle ??= sheet.title;
    return { ...sheet, musicList: sheet.musicList.slice(0, SHEET_ITEM_LIMIT) };
  });
  return { sheets: capped, leftOut, overfullTitle };
}

/**
 * Why a sync cannot go on with a sheet past the cap: a sync writes both sides, and the side that
 * held the longer sheet would lose the songs past it.
 */
export function tooLongToSync(title: string): string {
  return `歌单「${title}」超过 ${SHEET_ITEM_LIMIT} 首歌曲，无法同步；本地和服务器上的歌单都未改动`;
}

function pad(value: number): string {
  return String(value).padStart(2, '0');
}

export function backupFileName(date: Date): string {
  const day = `${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}`;
  const time = `${pad(date.getHours())}${pad(date.getMinutes())}${pad(date.getSeconds())}`;
  return `UlvoPlayerBackup_${day}_${time}.json`;
}

export function countSongs(sheets: readonly { musicList: readonly unknown[] }[]): number {
  return sheets.reduce((sum, sheet) => sum + sheet.musicList.length, 0);
}
