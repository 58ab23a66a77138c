import {
  isRadioPlatform,
  isSlimMusicItem,
  musicItemKey,
  type MusicItem,
  type SlimMusicItem,
} from './music-item';
import {
  DOWNLOADED_SHEET_ID,
  FAVORITE_SHEET_ID,
  LEGACY_RADIO_SHEET_ID,
  PLAY_QUEUE_SHEET_ID,
  type MusicSheetDocument,
  type SheetItem,
  type SheetMeta,
  type SheetRecord,
  type SheetRelation,
} from './types';

// Records are replaced, never changed in place, so that a save may keep serialising a shallow
// copy of the lists while edits go on.

export function createDefaultDocument(now = Date.now()): MusicSheetDocument {
  return { sheets: fixedSheets(now), relations: [], items: {}, starred: [] };
}

export function fixedSheets(now: number): SheetRecord[] {
  const sheet = (id: string, title: string, type: SheetRecord['type'], sortOrder: number): SheetRecord => ({
    id,
    title,
    artwork: null,
    description: null,
    type,
    folderPath: null,
    sortOrder,
    createdAt: now,
    updatedAt: now,
  });
  return [
    sheet(FAVORITE_SHEET_ID, '默认收藏', 'user', -1),
    sheet(PLAY_QUEUE_SHEET_ID, '播放队列', 'system', -999),
    sheet(DOWNLOADED_SHEET_ID, '已下载', 'system', -998),
  ];
}

export function relationKey(relation: SheetRelation): string {
  return musicItemKey({ platform: relation.platform, id: relation.musicId });
}

// Radio stations of an older version stay in the file until their hand-off, invisible to
// everything else.
export function isHiddenRelation(relation: SheetRelation): boolean {
  return (
    relation.sheetId === LEGACY_RADIO_SHEET_ID ||
    (relation.sheetId === FAVORITE_SHEET_ID && isRadioPlatform(relation.platform))
  );
}

export function bySortOrder(a: SheetRelation, b: SheetRelation): number {
  return a.sortOrder - b.sortOrder;
}

export function visibleRelations(doc: MusicSheetDocument, sheetId: string): SheetRelation[] {
  return doc.relations.filter((relation) => relation.sheetId === sheetId && !isHiddenRelation(relation));
}

export function findSheet(doc: MusicSheetDocument, sheetId: string): SheetRecord | undefined {
  if (sheetId === LEGACY_RADIO_SHEET_ID) return undefined;
  return doc.sheets.find((sheet) => sheet.id === sheetId);
}

// Making the JSON text of every stored song is most of the cost of adding a long list. It is made
// when first needed (a read of the full item, or the save, which works in slices) from a copy of
// the song taken when it was stored.
const pendingRaw = new WeakMap<SheetItem, MusicItem>();

export function rawText(item: SheetItem): string | null {
  const pending = pendingRaw.get(item);
  if (pending !== undefined) {
    pendingRaw.delete(item);
    try {
      item.raw = JSON.stringify(pending);
    } catch {
      // a song that cannot be written as JSON keeps its earlier full copy
    }
  }
  return item.raw;
}

export function storeItem(doc: MusicSheetDocument, item: MusicItem): void {
  const id = String(item.id);
  const key = `${item.platform}\u0000${id}`;
  const previous = doc.items[key];
  const { title, artist, album, duration, artwork } = item;
  const stored: SheetItem = {
    platform: item.platform,
    id,
    title: title == null ? '' : String(title),
    artist: artist == null ? '' : String(artist),
    album: album == null ? '' : String(album),
    duration: typeof duration === 'number' && Number.isFinite(duration) ? duration : null,
    artwork: typeof artwork === 'string' ? artwork : (previous?.artwork ?? null),
    raw: previous?.raw ?? null,
  };
  const carried = previous ? pendingRaw.get(previous) : undefined;
  if (!isSlimMusicItem(item)) pendingRaw.set(stored, { ...item, id });
  else if (carried) pendingRaw.set(stored, carried);
  doc.items[key] = stored;
}

export function toSlim(item: SheetItem): SlimMusicItem {
  return {
    platform: item.platform,
    id: item.id,
    title: item.title,
    artist: item.artist,
    album: item.album,
    duration: item.duration,
    artwork: item.artwork,
    $slim: true,
  };
}

export function songList(doc: MusicSheetDocument, sheetId: string): SlimMusicItem[] {
  const list: SlimMusicItem[] = [];
  for (const relation of visibleRelations(doc, sheetId).sort(bySortOrder)) {
    const item = doc.items[relationKey(relation)];
    if (item) list.push(toSlim(item));
  }
  return list;
}

export function parseRaw(item: SheetItem | undefined): MusicItem | null {
  const text = item ? rawText(item) : null;
  if (!text) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    return typeof parsed === 'object' && parsed !== null ? (parsed as MusicItem) : null;
  } catch {
    return null;
  }
}

interface SheetSummary {
  worksNum: number;
  latestAddedAt: number;
  latestArtwork: string | null;
}

// One pass over the relations gives every sheet's count and newest cover.
export function summarise(doc: MusicSheetDocument): Map<string, SheetSummary> {
  const summaries = new Map<string, SheetSummary>();
  for (const relation of doc.relations) {
    if (isHiddenRelation(relation)) continue;
    let summary = summaries.get(relation.sheetId);
    if (!summary) {
      summary = { worksNum: 0, latestAddedAt: -Infinity, latestArtwork: null };
      summaries.set(relation.sheetId, summary);
    }
    summary.worksNum += 1;
    const artwork = doc.items[relationKey(relation)]?.artwork;
    if (artwork && relation.addedAt > summary.latestAddedAt) {
      summary.latestAddedAt = relation.addedAt;
      summary.latestArtwork = artwork;
    }
  }
  return summaries;
}

export function toMeta(sheet: SheetRecord, summary: SheetSummary | undefined): SheetMeta {
  return {
    ...sheet,
    worksNum: summary?.worksNum ?? 0,
    latestArtwork: sheet.artwork === null ? (summary?.latestArtwork ?? null) : null,
  };
}

export function sheetMeta(doc: MusicSheetDocument, sheet: SheetRecord): SheetMeta {
  const own: MusicSheetDocument = { ...doc, relations: doc.relations.filter((r) => r.sheetId === sheet.id) };
  return toMeta(sheet, summarise(own).get(sheet.id));
}

// Deletes stored items that no relation names any more.
export function removeOrphanItems(doc: MusicSheetDocument): number {
  const named = new Set<string>();
  for (const relation of doc.relations) named.add(relationKey(relation));
  let removed = 0;
  for (const key of Object.keys(doc.items)) {
    if (!named.has(key)) {
      delete doc.items[key];
      removed += 1;
    }
  }
  return removed;
}
