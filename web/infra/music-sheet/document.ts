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
  type StoredSongs,
} from './types';
import { forEachRelation, RelationList } from './relation-list';
import { forEachSliced, sortSliced, type Slicer } from './slicer';
import { SongMap } from './song-map';

// Records are replaced, never changed in place, so that a save may keep serialising a shallow
// copy of the lists while edits go on.

export function createDefaultDocument(now = Date.now()): MusicSheetDocument {
  return { sheets: fixedSheets(now), relations: RelationList.EMPTY, items: new SongMap(), starred: [] };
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
// when first needed (a read of the full item, or the save, which works in slices) from the song
// as it was given. The song waits on the stored record under a symbol, which JSON leaves out: a
// weak map beside the records cost an add of 100,000 songs an entry each. A song whose id is
// already text is kept as it is, not copied: the songs handed to the store are results and list
// entries that nothing changes afterwards, and a copy of each of 100,000 songs added about 30 ms
// of allocation and collection to the add.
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

// A joined key is the platform, a NUL and the id; a key without one can name no song. The song's
// own fields mostly spell its key: then they are used as they are, with no new strings.
function keyPlace(key: string, item: SheetItem): { platform: string; id: string } | null {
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

/**
 * The stored songs of a document as it was read, an object by joined key, kept by platform and
 * then id, in slices. In memory the songs are kept only so: finding 100,000 songs by joined key
 * makes and hashes 100,000 new strings, and an object of them beside the index was most of the
 * time of adding a long list. The save makes the joined keys again as it writes.
 */
export async function storedSongsOf(value: unknown, slicer: Slicer): Promise<StoredSongs> {
  if (value instanceof SongMap) return value as StoredSongs;
  const songs: StoredSongs = new SongMap();
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return songs;
  const items = value as Record<string, SheetItem | undefined>;
  await forEachSliced(
    Object.keys(items),
    (key) => {
      const item = items[key];
      const place = typeof item === 'object' && item !== null ? keyPlace(key, item) : null;
      if (place) songs.set(place.platform, place.id, item!);
    },
    slicer,
  );
  return songs;
}

export function findItem(
  doc: MusicSheetDocument,
  platform: string,
  id: string | number,
): SheetItem | undefined {
  return doc.items.get(platform, id);
}

export function relationItem(doc: MusicSheetDocument, relation: SheetRelation): SheetItem | undefined {
  return doc.items.get(relation.platform, relation.musicId);
}

export function deleteItem(doc: MusicSheetDocument, platform: string, id: string): void {
  doc.items.delete(platform, id);
}

// Which batch of songs stored a record: an add of many songs tells a song it took earlier in the
// same add without keeping a map of every song it took.
const STORED_BY = Symbol('storedBy');
type StoredRecord = PendingRecord & { [STORED_BY]?: object };

/** Stores the song's fields (a newer copy replaces the stored one); answers its key. */
export function storeItem(doc: MusicSheetDocument, item: MusicItem): string {
  const id = String(item.id);
  putItem(doc, item, id, undefined);
  return `${item.platform}\u0000${id}`;
}

/** Stores the song as storeItem does, as one of a batch; answers whether the batch stored it before. */
export function storeBatchItem(doc: MusicSheetDocument, item: MusicItem, batch: object): boolean {
  const id = String(item.id);
  const previous = putItem(doc, item, id, batch);
  return previous !== undefined && previous[STORED_BY] === batch;
}

// Answers the record it replaced.
function putItem(
  doc: MusicSheetDocument,
  item: MusicItem,
  id: string,
  batch: object | undefined,
): StoredRecord | undefined {
  const part = doc.items.partFor(item.platform, id);
  const previous: StoredRecord | undefined = part.get(id);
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
    [PENDING_RAW]: isSlimMusicItem(item)
      ? previous?.[PENDING_RAW]
      : typeof item.id === 'string'
        ? item
        : { ...item, id },
    [STORED_BY]: batch,
  };
  part.set(id, stored);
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
  const own: SheetRelation[] = [];
  const stored: number[] = [];
  await forEachRelation(
    doc.relations,
    (relation) => {
      if (relation.sheetId !== sheetId || isHiddenRelation(relation)) return;
      stored.push(own.length);
      own.push(relation);
    },
    slicer,
  );
  // The sheet's songs by their place in stored order, sorted into the sheet's order: the place
  // settles a tie for the cover, and no record per song is made to keep it.
  const order = await sortSliced(stored, (a, b) => own[a].sortOrder - own[b].sortOrder, slicer);
  const summary: SheetSummary = { worksNum: own.length, latestAddedAt: -Infinity, latestArtwork: null };
  let coverPlace = -1;
  // Each song is looked up once: finding it among 100,000 is most of the cost.
  const musicList: SlimMusicItem[] = [];
  await forEachSliced(
    order,
    (place) => {
      const relation = own[place];
      const item = relationItem(doc, relation);
      if (!item) return;
      musicList.push(toSlim(item));
      const newer = relation.addedAt > summary.latestAddedAt;
      if (item.artwork && (newer || (relation.addedAt === summary.latestAddedAt && place < coverPlace))) {
        summary.latestAddedAt = relation.addedAt;
        summary.latestArtwork = item.artwork;
        coverPlace = place;
      }
    },
    slicer,
  );
  return { musicList, summary: own.length > 0 ? summary : undefined };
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
  await forEachRelation(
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
  const named = new SongMap<true>();
  await forEachRelation(doc.relations, (r) => named.set(r.platform, r.musicId, true), slicer);
  let removed = 0;
  // A map goes on past an entry deleted while it is walked; no other operation runs meanwhile.
  for (const [platform, ids] of doc.items.groups()) {
    for (const id of ids.keys()) {
      if (!named.has(platform, id)) {
        ids.delete(id);
        removed += 1;
      }
      if (slicer.due()) await slicer.pause();
    }
  }
  return removed;
}
