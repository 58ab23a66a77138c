import { isMusicItemLike, isRadioItem, musicItemKey, type MusicItem, type SlimMusicItem } from './music-item';
import { bySortOrder, relationKey, songList, storeItem } from './document';
import type { MusicSheetStore } from './store';
import {
  LEGACY_RADIO_SHEET_ID,
  PLAY_QUEUE_SHEET_ID,
  SHEET_ITEM_LIMIT,
  type MusicSheetDocument,
  type SheetRelation,
} from './types';

// The play queue's stored copy: the system sheet "__play_queue__". Stations are never kept in it.

function queueableItems(items: readonly unknown[]): MusicItem[] {
  return Array.isArray(items) ? items.filter((item) => isMusicItemLike(item) && !isRadioItem(item)) : [];
}

function keysOf(items: readonly unknown[]): Set<string> {
  const keys = new Set<string>();
  for (const item of items) if (isMusicItemLike(item)) keys.add(musicItemKey(item));
  return keys;
}

function queueRelation(item: MusicItem, sortOrder: number, addedAt: number): SheetRelation {
  return {
    sheetId: PLAY_QUEUE_SHEET_ID,
    platform: item.platform,
    musicId: String(item.id),
    sortOrder,
    addedAt,
  };
}

// The queue keeps the source sheet's own relations only when they are exactly the list being
// played; a filtered or changed list is stored as given, so that a restart finds what played.
function copyableRelations(
  doc: MusicSheetDocument,
  sheetId: string,
  given: readonly MusicItem[],
): SheetRelation[] | null {
  if (sheetId === LEGACY_RADIO_SHEET_ID) return null;
  const source = doc.relations
    .filter((r) => r.sheetId === sheetId && !isRadioItem(r))
    .sort(bySortOrder)
    .filter((r) => doc.items[relationKey(r)] !== undefined);
  if (source.length !== given.length || source.length > SHEET_ITEM_LIMIT) return null;
  for (let i = 0; i < source.length; i += 1) {
    if (relationKey(source[i]) !== musicItemKey(given[i])) return null;
  }
  return source;
}

export async function playQueueGetAll(store: MusicSheetStore): Promise<SlimMusicItem[]> {
  return songList(await store.doc(), PLAY_QUEUE_SHEET_ID, store.slicer());
}

export async function playQueueSet(
  store: MusicSheetStore,
  items: readonly unknown[],
  fromSheetId?: string | null,
): Promise<void> {
  const doc = await store.doc();
  const given = queueableItems(items);
  const rest = doc.relations.filter((r) => r.sheetId !== PLAY_QUEUE_SHEET_ID);
  const now = store.timestamp();
  const copied = fromSheetId ? copyableRelations(doc, fromSheetId, given) : null;
  const queue = copied
    ? copied.map((r) => ({ ...r, sheetId: PLAY_QUEUE_SHEET_ID, addedAt: now }))
    : given.slice(0, SHEET_ITEM_LIMIT).map((item, index) => {
        storeItem(doc, item);
        return queueRelation(item, index, now);
      });
  doc.relations = rest.concat(queue);
  store.changed();
  store.armOrphanCleanup();
}

export async function playQueueAdd(
  store: MusicSheetStore,
  items: readonly unknown[],
  index: number,
): Promise<void> {
  const doc = await store.doc();
  const given = queueableItems(items);
  const keys = keysOf(given);
  const rest: SheetRelation[] = [];
  const kept: SheetRelation[] = [];
  for (const r of doc.relations) {
    if (r.sheetId !== PLAY_QUEUE_SHEET_ID) rest.push(r);
    else if (!keys.has(relationKey(r))) kept.push(r);
  }
  kept.sort(bySortOrder);
  const at = Math.min(Math.max(Number.isFinite(index) ? Math.trunc(index) : kept.length, 0), kept.length);
  const now = store.timestamp();
  const inserted = given.map((item) => {
    storeItem(doc, item);
    return queueRelation(item, 0, now);
  });
  const queue = [...kept.slice(0, at), ...inserted, ...kept.slice(at)].map((r, i) =>
    r.sortOrder === i ? r : { ...r, sortOrder: i },
  );
  doc.relations = rest.concat(queue);
  store.changed();
}

export async function playQueueRemove(store: MusicSheetStore, items: readonly unknown[]): Promise<void> {
  const doc = await store.doc();
  const keys = keysOf(Array.isArray(items) ? items : []);
  doc.relations = doc.relations.filter((r) => r.sheetId !== PLAY_QUEUE_SHEET_ID || !keys.has(relationKey(r)));
  store.changed();
  store.armOrphanCleanup();
}

export async function playQueueClear(store: MusicSheetStore): Promise<void> {
  const doc = await store.doc();
  doc.relations = doc.relations.filter((r) => r.sheetId !== PLAY_QUEUE_SHEET_ID);
  store.changed();
  store.armOrphanCleanup();
}
