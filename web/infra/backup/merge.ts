import { FAVORITE_SHEET_ID, musicItemKey, type MusicItem } from '../music-sheet';
import type { BackupSheet, SheetShape } from './hash';

function partnerOf(local: BackupSheet, remote: readonly BackupSheet[], taken: Set<number>): number {
  const byId = remote.findIndex((sheet, index) => !taken.has(index) && sheet.id === local.id);
  if (byId >= 0 || local.id === FAVORITE_SHEET_ID) return byId;
  return remote.findIndex(
    (sheet, index) => !taken.has(index) && sheet.id !== FAVORITE_SHEET_ID && sheet.title === local.title,
  );
}

function copySheet(sheet: BackupSheet): BackupSheet {
  return { id: sheet.id, title: sheet.title, musicList: [...sheet.musicList] };
}

/**
 * What the last sync left behind on both sides. A song (or sheet) that it had and one side no
 * longer has was deleted there, and stays deleted in the merge; without it a merge is a union.
 */
export interface MergeBase {
  sheets: readonly SheetShape[];
}

function baseSheet(base: MergeBase | null, id: string): SheetShape | undefined {
  return base?.sheets.find((sheet) => sheet.id === id);
}

// Songs the other side added since the base: a sheet deleted on one side survives when the other
// side put something new into it, so that no one's addition is lost.
function addedSince(sheet: BackupSheet, before: SheetShape | undefined): boolean {
  if (!before) return sheet.musicList.length > 0;
  const known = new Set(before.keys);
  return sheet.musicList.some((item) => !known.has(musicItemKey(item)));
}

function unionSongs(
  mine: readonly MusicItem[],
  theirs: readonly MusicItem[],
  before: SheetShape | undefined,
): MusicItem[] {
  const mineKeys = new Set(mine.map(musicItemKey));
  const theirKeys = new Set(theirs.map(musicItemKey));
  const removed = new Set((before?.keys ?? []).filter((key) => !mineKeys.has(key) || !theirKeys.has(key)));
  const seen = new Set<string>();
  const songs: MusicItem[] = [];
  for (const item of [...mine, ...theirs]) {
    const key = musicItemKey(item);
    if (seen.has(key) || removed.has(key)) continue;
    seen.add(key);
    songs.push(item);
  }
  return songs;
}

function mergedTitle(local: BackupSheet, remote: BackupSheet, before: SheetShape | undefined): string {
  return before && before.title === local.title && remote.title !== before.title ? remote.title : local.title;
}

/** Local sheets first (partners merged, local songs first), then the remote sheets nobody took. */
export function mergeSheets(
  local: readonly BackupSheet[],
  remote: readonly BackupSheet[],
  base: MergeBase | null = null,
): BackupSheet[] {
  const taken = new Set<number>();
  const merged: BackupSheet[] = [];
  for (const sheet of local) {
    const index = partnerOf(sheet, remote, taken);
    const before = baseSheet(base, sheet.id);
    if (index < 0) {
      // Known to the last sync but gone from the server: deleted on another device.
      if (before && !addedSince(sheet, before)) continue;
      merged.push(copySheet(sheet));
      continue;
    }
    taken.add(index);
    const partner = remote[index]!;
    merged.push({
      id: sheet.id,
      title: mergedTitle(sheet, partner, before),
      musicList: unionSongs(sheet.musicList, partner.musicList, before ?? baseSheet(base, partner.id)),
    });
  }
  remote.forEach((sheet, index) => {
    if (taken.has(index)) return;
    // Known to the last sync but gone here: deleted on this device.
    const before = baseSheet(base, sheet.id);
    if (before && !addedSince(sheet, before)) return;
    merged.push(copySheet(sheet));
  });
  return merged;
}

/**
 * What each side removed of the base that the other still has, matched by sheet id: the removals
 * a merge with the base would carry over.
 */
export function removalsSince(
  local: readonly BackupSheet[],
  remote: readonly BackupSheet[],
  base: MergeBase,
): { hereSongs: number; hereSheets: number; thereSongs: number; thereSheets: number } {
  const keysOf = (sheets: readonly BackupSheet[]) =>
    new Map(sheets.map((sheet) => [sheet.id, new Set(sheet.musicList.map(musicItemKey))]));
  const here = keysOf(local);
  const there = keysOf(remote);
  const kept = { hereSongs: 0, hereSheets: 0, thereSongs: 0, thereSheets: 0 };
  for (const sheet of base.sheets) {
    const mine = here.get(sheet.id);
    const theirs = there.get(sheet.id);
    if (!mine && theirs) kept.hereSheets += 1;
    if (mine && !theirs) kept.thereSheets += 1;
    if (!mine || !theirs) continue;
    for (const key of sheet.keys) {
      if (!mine.has(key) && theirs.has(key)) kept.hereSongs += 1;
      if (mine.has(key) && !theirs.has(key)) kept.thereSongs += 1;
    }
  }
  return kept;
}

const entryKey = (sheetId: string, key: string) => `${sheetId}\u0000${key}`;

/** The songs removed on the server's side of the base that this side still has: a union puts them back. */
export function putBack(
  local: readonly BackupSheet[],
  remote: readonly BackupSheet[],
  base: MergeBase,
): string[] {
  const there = new Map(remote.map((sheet) => [sheet.id, new Set(sheet.musicList.map(musicItemKey))]));
  const here = new Map(local.map((sheet) => [sheet.id, new Set(sheet.musicList.map(musicItemKey))]));
  const out: string[] = [];
  for (const sheet of base.sheets) {
    const mine = here.get(sheet.id);
    const theirs = there.get(sheet.id);
    if (!mine || !theirs) continue;
    for (const key of sheet.keys) if (mine.has(key) && !theirs.has(key)) out.push(entryKey(sheet.id, key));
  }
  return out;
}

/**
 * Of the songs another device put back (`restored`), those this side had removed since the base:
 * the server has them again, this side and its base do not.
 */
export function cameBack(
  local: readonly BackupSheet[],
  remote: readonly BackupSheet[],
  base: MergeBase,
  restored: readonly string[],
): number {
  if (restored.length === 0) return 0;
  const wanted = new Set(restored);
  const keysOf = (sheet: { musicList: readonly MusicItem[] } | undefined) =>
    new Set((sheet?.musicList ?? []).map(musicItemKey));
  let count = 0;
  for (const sheet of remote) {
    const mine = keysOf(local.find((s) => s.id === sheet.id));
    const before = new Set(baseSheet(base, sheet.id)?.keys ?? []);
    for (const item of sheet.musicList) {
      const key = musicItemKey(item);
      if (wanted.has(entryKey(sheet.id, key)) && !mine.has(key) && !before.has(key)) count += 1;
    }
  }
  return count;
}
