import { LEGACY_RADIO_SHEET_ID, isMusicItemLike, isRadioItem, type MusicItem } from '../music-sheet';
import type { BackupSheet } from './hash';

export const BACKUP_VERSION = 1;
export const UNSUPPORTED_FORMAT = '不支持的备份文件格式';
export const WEBDAV_BACKUP_PATH = '/UlvoPlayer/UlvoPlayerBackup.json';

export interface BackupFile {
  version: number;
  createdAt: number;
  musicSheets: unknown[];
}

export function makeBackup(sheets: readonly BackupSheet[], now: number): BackupFile {
  return { version: BACKUP_VERSION, createdAt: now, musicSheets: [...sheets] };
}

/** Version 1, or a document without a version whose sheets are a list; anything else fails. */
export function parseBackup(text: string, now: number): BackupFile {
  const data: unknown = JSON.parse(text);
  if (typeof data === 'object' && data !== null && !Array.isArray(data)) {
    const { version, createdAt, musicSheets } = data as Partial<BackupFile>;
    if (Array.isArray(musicSheets)) {
      if (version === BACKUP_VERSION)
        return { version, createdAt: typeof createdAt === 'number' ? createdAt : now, musicSheets };
      if (version === undefined) return { version: BACKUP_VERSION, createdAt: now, musicSheets };
    }
  }
  throw new Error(UNSUPPORTED_FORMAT);
}

/** The sheets a sync compares: the legacy radio sheet and radio items dropped, malformed entries skipped. */
export function cleanSheets(raw: readonly unknown[]): BackupSheet[] {
  const sheets: BackupSheet[] = [];
  for (const entry of raw) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { id, title, musicList } = entry as { id?: unknown; title?: unknown; musicList?: unknown };
    if (id === LEGACY_RADIO_SHEET_ID) continue;
    sheets.push({
      id: typeof id === 'string' ? id : String(id ?? ''),
      title: typeof title === 'string' ? title : '',
      musicList: (Array.isArray(musicList) ? musicList : []).filter(
        (item): item is MusicItem => isMusicItemLike(item) && !isRadioItem(item),
      ),
    });
  }
  return sheets;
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
