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
import { forEachSliced, sortSliced, type Slicer } from './slicer';
import { SongMap } from './song-map';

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

export function bySortOrder(a: { sortOrder: number }, b: { sortOrder: number }): number {
  return a.sortOrder - b.sortOrder;
}

export function findSheet(doc: MusicSheetDocument, sheetId: string): SheetRecord | undefined {
  if (sheetId === LEGACY_RADIO_SHEET_ID) return undefined;
  return doc.sheets.find((sheet) => sheet.id === sheetId);
}

// Making the JSON text of every stored song is most of the cost of adding a long list. It is made
// when first needed (a read of the full item, or the save, which works in slices) from a copy of
// the song taken when it was stored. The copy waits on the stored record under a symbol, which
// JSON leaves out: a weak map beside the records cost an add of 100,000 songs an entry each.
const PENDING_RAW = Symbol('pendingRaw');
type PendingRecord = SheetItem & { [PENDING_RAW]?: MusicItem };

export function rawText(item: SheetItem): string | null {
  const record = item as PendingRecord;
  const pending = record[PENDING_RAW];
  if (pending !== undefined) {
    // Cleared, not deleted: a deleted member would give the record a shape of its own.
    record[PENDING_RAW] = undefined;
    try {
      item.raw = JSON.stringify(pending);
    } catch {
      // a song that cannot be written as JSON keeps its earlier full copy
    }
  }
  return item.raw;
}

// The stored songs by platform and then id, beside the document's own object of them by joined
// key: finding 100,000 songs by joined key makes and hashes 100,000 new strings (about 50 ms in
// this engine), by platform and id it hashes none. Kept in step by every change of the stored
// songs; a document's object of them is replaced only when the file held something else there.
const itemIndexes = new WeakMap<Record<string, SheetItem>, SongMap<SheetItem>>();

// Where the index keeps a stored song. A joined key is the platform, a NUL and the id; a key
// without one can name no song. The song's own fields mostly spell its key: then they are used as
// they are, with no new strings.
function indexPlace(key: string, item: SheetItem): { platform: string; id: string } | null {
  const { platform, id } = item;
  if (
    typeof platform === 'string' &&
    typeof id === 'string' &&
    key.length === platform.length + 1 + id.length &&
    key.charCodeAt(platform.length) === 0 &&
    key.startsWith(platform) &&
    key.endsWith(id)
  ) {
    return item;
  }
  const at = key.indexOf('\u0000');
  return at < 0 ? null : { platform: key.slice(0, at), id: key.slice(at + 1) };
}

function indexKey(index: SongMap<SheetItem>, key: string, item: SheetItem | undefined): void {
  const place = item && indexPlace(key, item);
  if (place) index.set(place.platform, place.id, item);
}

function itemIndex(doc: MusicSheetDocument): SongMap<SheetItem> {
  let index = itemIndexes.get(doc.items);
  if (!index) {
    index = new SongMap();
    for (const key of Object.keys(doc.items)) indexKey(index, key, doc.items[key]);
    itemIndexes.set(doc.items, index);
  }
  return index;
}

/** Builds the index of a document's stored songs in slices, ahead of the first operation. */
export async function indexStoredItems(doc: MusicSheetDocument, slicer: Slicer): Promise<void> {
  if (itemIndexes.has(doc.items)) return;
  const { items } = doc;
  const index = new SongMap<SheetItem>();
  await forEachSliced(Object.keys(items), (key) => indexKey(index, key, items[key]), slicer);
  // A change of the stored songs meanwhile built the index whole at once and kept it in step.
  if (!itemIndexes.has(items)) itemIndexes.set(items, index);
}

export function findItem(
  doc: MusicSheetDocument,
  platform: string,
  id: string | number,
): SheetItem | undefined {
  return itemIndex(doc).get(platform, id);
}

export function relationItem(doc: MusicSheetDocument, relation: SheetRelation): SheetItem | undefined {
  return itemIndex(doc).get(relation.platform, relation.musicId);
}

/** Deletes a stored song by its joined key. */
export function deleteItem(doc: MusicSheetDocument, key: string): void {
  const item = doc.items[key];
  const place = item && indexPlace(key, item);
  if (place) itemIndex(doc).delete(place.platform, place.id);
  delete doc.items[key];
}

// Which batch of songs stored a record: an add of many songs tells a song it took earlier in the
// same add without keeping a map of every song it took.
const STORED_BY = Symbol('storedBy');
type StoredRecord = PendingRecord & { [STORED_BY]?: object };

/** Stores the song's fields (a newer copy replaces the stored one); answers its key. */
export function storeItem(doc: MusicSheetDocument, item: MusicItem): string {
  const id = String(item.id);
  const key = `${item.platform}\u0000${id}`;
  putItem(doc, item, id, key, undefined);
  return key;
}

/** Stores the song as storeItem does, as one of a batch; answers whether the batch stored it before. */
export function storeBatchItem(doc: MusicSheetDocument, item: MusicItem, batch: object): boolean {
  const id = String(item.id);
  const previous = putItem(doc, item, id, `${item.platform}\u0000${id}`, batch);
  return previous !== undefined && previous[STORED_BY] === batch;
}

// Answers the record it replaced.
function putItem(
  doc: MusicSheetDocument,
  item: MusicItem,
  id: string,
  key: string,
  batch: object | undefined,
): StoredRecord | undefined {
  const index = itemIndex(doc);
  const previous: StoredRecord | undefined = index.get(item.platform, id);
  const { title, artist, album, duration, artwork } = item;
  const stored: StoredRecord = {
    platform: item.platform,
    id,
    title: title == null ? '' : String(title),
    artist: artist == null ? '' : String(artist),
    album: album == null ? '' : String(album),
    duration: typeof duration === 'number' && Number.isFinite(duration) ? duration : null,
    artwork: typeof artwork === 'string' ? artwork : (previous?.artwork ?? null),
    raw: previous?.raw ?? null,
    [PENDING_RAW]: isSlimMusicItem(item) ? previous?.[PENDING_RAW] : { ...item, id },
    [STORED_BY]: batch,
  };
  doc.items[key] = stored;
  index.set(item.platform, id, stored);
  return previous;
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
  return (await sheetSongs(doc, sheetId, slicer)).musicList;
}

/** A sheet's songs in their order and its summary, from one pass over every relation. */
export async function sheetSongs(
  doc: MusicSheetDocument,
  sheetId: string,
  slicer: Slicer,
): Promise<{ musicList: SlimMusicItem[]; summary: SheetSummary | undefined }> {
  const summaries = new Map<string, SheetSummary>();
  // Each song is looked up once: making its key and finding it among 100,000 is most of the cost.
  const own: { sortOrder: number; item: SheetItem | undefined }[] = [];
  await forEachSliced(
    doc.relations,
    (relation) => {
      if (relation.sheetId !== sheetId || isHiddenRelation(relation)) return;
      const item = relationItem(doc, relation);
      offerCover(countIn(summaries, relation), relation, item);
      own.push({ sortOrder: relation.sortOrder, item });
    },
    slicer,
  );
  const sorted = await sortSliced(own, bySortOrder, slicer);
  const musicList: SlimMusicItem[] = [];
  await forEachSliced(sorted, ({ item }) => void (item && musicList.push(toSlim(item))), slicer);
  return { musicList, summary: summaries.get(sheetId) };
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
export async function summarise(doc: MusicSheetDocument, slicer: Slicer): Promise<Map<string, SheetSummary>> {
  const summaries = new Map<string, SheetSummary>();
  await forEachSliced(
    doc.relations,
    (relation) => {
      if (isHiddenRelation(relation)) return;
      const summary = countIn(summaries, relation);
      // Only a newer song can change the cover: the others need not be looked up.
      if (relation.addedAt > summary.latestAddedAt)
        offerCover(summary, relation, relationItem(doc, relation));
    },
    slicer,
  );
  return summaries;
}

function countIn(summaries: Map<string, SheetSummary>, relation: SheetRelation): SheetSummary {
  let summary = summaries.get(relation.sheetId);
  if (!summary) {
    summary = { worksNum: 0, latestAddedAt: -Infinity, latestArtwork: null };
    summaries.set(relation.sheetId, summary);
  }
  summary.worksNum += 1;
  return summary;
}

// The cover of a sheet is that of its most recently added song that has one.
function offerCover(summary: SheetSummary, relation: SheetRelation, item: SheetItem | undefined): void {
  if (item?.artwork && relation.addedAt > summary.latestAddedAt) {
    summary.latestAddedAt = relation.addedAt;
    summary.latestArtwork = item.artwork;
  }
}

export function toMeta(sheet: SheetRecord, summary: SheetSummary | undefined): SheetMeta {
  return {
    ...sheet,
    worksNum: summary?.worksNum ?? 0,
    latestArtwork: sheet.artwork === null ? (summary?.latestArtwork ?? null) : null,
  };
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
      deleteItem(doc, key);
      removed += 1;
    },
    slicer,
  );
  return removed;
}
