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
import { filterSliced, forEachSliced, sortSliced, type Slicer } from './slicer';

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

export function visibleRelations(
  doc: MusicSheetDocument,
  sheetId: string,
  slicer: Slicer,
): Promise<SheetRelation[]> {
  return filterSliced(
    doc.relations,
    (relation) => relation.sheetId === sheetId && !isHiddenRelation(relation),
    slicer,
  );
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

export async function songList(
  doc: MusicSheetDocument,
  sheetId: string,
  slicer: Slicer,
): Promise<SlimMusicItem[]> {
  const sorted = await sortSliced(await visibleRelations(doc, sheetId, slicer), bySortOrder, slicer);
  const list: SlimMusicItem[] = [];
  await forEachSliced(
    sorted,
    (relation) => {
      const item = doc.items[relationKey(relation)];
      if (item) list.push(toSlim(item));
    },
    slicer,
  );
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

// One pass over the relations gives every sheet's count and newest cover (or one sheet's).
export async function summarise(
  doc: MusicSheetDocument,
  slicer: Slicer,
  onlySheetId?: string,
): Promise<Map<string, SheetSummary>> {
  const summaries = new Map<string, SheetSummary>();
  await forEachSliced(
    doc.relations,
    (relation) => addToSummary(doc, summaries, relation, onlySheetId),
    slicer,
  );
  return summaries;
}

function addToSummary(
  doc: MusicSheetDocument,
  summaries: Map<string, SheetSummary>,
  relation: SheetRelation,
  onlySheetId: string | undefined,
): void {
  if (onlySheetId !== undefined && relation.sheetId !== onlySheetId) return;
  if (isHiddenRelation(relation)) return;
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

export function toMeta(sheet: SheetRecord, summary: SheetSummary | undefined): SheetMeta {
  return {
    ...sheet,
    worksNum: summary?.worksNum ?? 0,
    latestArtwork: sheet.artwork === null ? (summary?.latestArtwork ?? null) : null,
  };
}

export async function sheetMeta(
  doc: MusicSheetDocument,
  sheet: SheetRecord,
  slicer: Slicer,
): Promise<SheetMeta> {
  return toMeta(sheet, (await summarise(doc, slicer, sheet.id)).get(sheet.id));
}

// Deletes stored items that no relation names any more.
export async function removeOrphanItems(doc: MusicSheetDocument, slicer: Slicer): Promise<number> {
  const named = new Set<string>();
  await forEachSliced(doc.relations, (relation) => void named.add(relationKey(relation)), slicer);
  let removed = 0;
  await forEachSliced(
    Object.keys(doc.items),
    (key) => {
      if (named.has(key)) return;
      delete doc.items[key];
      removed += 1;
    },
    slicer,
  );
  return removed;
}
