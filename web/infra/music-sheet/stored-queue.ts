import { isMusicItemLike, isRadioItem, musicItemKey, type MusicItem, type SlimMusicItem } from './music-item';
import { bySortOrder, relationItem, relationKey, songList, storeItem } from './document';
import { filterRelations, forEachRelation } from './relation-list';
import { forEachSliced, mapSliced, sortSliced, type Slicer } from './slicer';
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
async function copyableRelations(
  doc: MusicSheetDocument,
  sheetId: string,
  given: readonly MusicItem[],
  slicer: Slicer,
): Promise<SheetRelation[] | null> {
  if (sheetId === LEGACY_RADIO_SHEET_ID) return null;
  const own: SheetRelation[] = [];
  await forEachRelation(
    doc.relations,
    (r) => {
      if (r.sheetId === sheetId && !isRadioItem(r) && relationItem(doc, r) !== undefined) own.push(r);
    },
    slicer,
  );
  if (own.length !== given.length || own.length > SHEET_ITEM_LIMIT) return null;
  const source = await sortSliced(own, bySortOrder, slicer);
  let same = true;
  await forEachSliced(
    source,
    (relation, i) => {
      if (same && relationKey(relation) !== musicItemKey(given[i])) same = false;
    },
    slicer,
  );
  return same ? source : null;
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
  const slicer = store.slicer();
  const given = queueableItems(items);
  const rest = await filterRelations(doc.relations, (r) => r.sheetId !== PLAY_QUEUE_SHEET_ID, slicer);
  const now = store.timestamp();
  const copied = fromSheetId ? await copyableRelations(doc, fromSheetId, given, slicer) : null;
  let queue: SheetRelation[];
  if (copied) {
    queue = await mapSliced(copied, (r) => ({ ...r, sheetId: PLAY_QUEUE_SHEET_ID, addedAt: now }), slicer);
  } else {
    queue = [];
    await forEachSliced(
      given.slice(0, SHEET_ITEM_LIMIT),
      (item, index) => {
        storeItem(doc, item);
        queue.push(queueRelation(item, index, now));
      },
      slicer,
    );
  }
  doc.relations = rest.append(queue);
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
  const slicer = store.slicer();
  const unsorted: SheetRelation[] = [];
  const rest = await filterRelations(
    doc.relations,
    (r) => {
      if (r.sheetId !== PLAY_QUEUE_SHEET_ID) return true;
      if (!keys.has(relationKey(r))) unsorted.push(r);
      return false;
    },
    slicer,
  );
  const kept = await sortSliced(unsorted, bySortOrder, slicer);
  const at = Math.min(Math.max(Number.isFinite(index) ? Math.trunc(index) : kept.length, 0), kept.length);
  const now = store.timestamp();
  const inserted = given.map((item) => {
    storeItem(doc, item);
    return queueRelation(item, 0, now);
  });
  const queue: SheetRelation[] = [];
  await forEachSliced(
    [...kept.slice(0, at), ...inserted, ...kept.slice(at)],
    (r, i) => void queue.push(r.sortOrder === i ? r : { ...r, sortOrder: i }),
    slicer,
  );
  doc.relations = rest.append(queue);
  store.storedDuringSave();
  store.changed();
}

export async function playQueueRemove(store: MusicSheetStore, items: readonly unknown[]): Promise<void> {
  const doc = await store.doc();
  const keys = keysOf(Array.isArray(items) ? items : []);
  doc.relations = await filterRelations(
    doc.relations,
    (r) => r.sheetId !== PLAY_QUEUE_SHEET_ID || !keys.has(relationKey(r)),
    store.slicer(),
  );
  store.changed();
  store.armOrphanCleanup();
}

export async function playQueueClear(store: MusicSheetStore): Promise<void> {
  const doc = await store.doc();
  doc.relations = await filterRelations(
    doc.relations,
    (r) => r.sheetId !== PLAY_QUEUE_SHEET_ID,
    store.slicer(),
  );
  store.changed();
  store.armOrphanCleanup();
}
