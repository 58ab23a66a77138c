import { isMusicItemLike, isRadioItem, musicItemKey, type MusicItem } from './music-item';
import { isHiddenRelation, parseRaw, relationItem, relationKey, storeItem, bySortOrder } from './document';
import { filterRelations, forEachRelation } from './relation-list';
import { forEachSliced, sortSliced, type Slicer } from './slicer';
import type { MusicSheetStore } from './store';
import {
  FAVORITE_SHEET_ID,
  LEGACY_RADIO_SHEET_ID,
  RESERVED_SHEET_IDS,
  SHEET_ITEM_LIMIT,
  type ImportMode,
  type ImportProgress,
  type ImportResult,
  type IncomingSheet,
  type MusicSheetDocument,
  type SheetRecord,
  type SheetRelation,
} from './types';

interface CleanSheet {
  id: string | null;
  title: string;
  musicList: MusicItem[];
}

function cleanIncoming(sheets: readonly unknown[]): CleanSheet[] {
  const clean: CleanSheet[] = [];
  for (const sheet of sheets) {
    if (typeof sheet !== 'object' || sheet === null) continue;
    const { id, title, musicList } = sheet as IncomingSheet;
    if (id === LEGACY_RADIO_SHEET_ID) continue;
    clean.push({
      id: typeof id === 'string' && id !== '' ? id : null,
      title: typeof title === 'string' ? title : '',
      musicList: (Array.isArray(musicList) ? musicList : []).filter(
        (item): item is MusicItem => isMusicItemLike(item) && !isRadioItem(item),
      ),
    });
  }
  return clean;
}

// Every user sheet but the favourites goes; the favourites keep their hidden radio entries.
async function resetUserSheets(doc: MusicSheetDocument, slicer: Slicer): Promise<void> {
  const removed = new Set(
    doc.sheets
      .filter((s) => s.type !== 'system' && s.id !== FAVORITE_SHEET_ID && s.id !== LEGACY_RADIO_SHEET_ID)
      .map((s) => s.id),
  );
  doc.sheets = doc.sheets.filter((s) => !removed.has(s.id));
  doc.relations = await filterRelations(
    doc.relations,
    (r) => !removed.has(r.sheetId) && (r.sheetId !== FAVORITE_SHEET_ID || isHiddenRelation(r)),
    slicer,
  );
}

function targetSheet(
  store: MusicSheetStore,
  doc: MusicSheetDocument,
  incoming: CleanSheet,
  keepIds: boolean,
  sortOrder: number,
): SheetRecord {
  if (incoming.id === FAVORITE_SHEET_ID) {
    const favourites = doc.sheets.find((s) => s.id === FAVORITE_SHEET_ID);
    if (favourites) return favourites;
  }
  const id = incoming.id;
  const reuse =
    keepIds && id !== null && !RESERVED_SHEET_IDS.includes(id) && !doc.sheets.some((s) => s.id === id);
  return store.newSheetRecord(
    doc,
    { title: incoming.title, artwork: null, description: null, type: 'user', folderPath: null, sortOrder },
    reuse ? id : store.generateId(),
  );
}

interface Appended {
  /** The songs given that the sheet holds now: a song listed twice is stored once. */
  stored: number;
  /** The songs past the sheet's cap, neither stored nor related. */
  leftOut: number;
}

async function appendSongs(
  store: MusicSheetStore,
  doc: MusicSheetDocument,
  sheetId: string,
  items: MusicItem[],
  slicer: Slicer,
): Promise<Appended> {
  const present = new Set<string>();
  let counter = 0;
  let visible = 0;
  await forEachRelation(
    doc.relations,
    (relation) => {
      if (relation.sheetId !== sheetId) return;
      if (relation.sortOrder > counter) counter = relation.sortOrder;
      if (!isHiddenRelation(relation)) visible += 1;
      present.add(relationKey(relation));
    },
    slicer,
  );
  const room = SHEET_ITEM_LIMIT - visible;
  const taken = new Set<string>();
  const now = store.timestamp();
  const added: SheetRelation[] = [];
  let leftOut = 0;
  await forEachSliced(
    items,
    (item) => {
      const key = musicItemKey(item);
      if (!present.has(key) && added.length >= room) {
        leftOut += 1;
        return;
      }
      storeItem(doc, item);
      taken.add(key);
      if (present.has(key)) return;
      present.add(key);
      counter += 1;
      added.push({
        sheetId,
        platform: item.platform,
        musicId: String(item.id),
        sortOrder: counter,
        addedAt: now,
      });
    },
    slicer,
  );
  doc.relations = doc.relations.append(added);
  return { stored: taken.size, leftOut };
}

function importResult(sheetsCount: number, songsCount: number, leftOut: number): ImportResult {
  return leftOut > 0 ? { sheetsCount, songsCount, leftOut } : { sheetsCount, songsCount };
}

function yieldToEventLoop(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

export async function importSheets(
  store: MusicSheetStore,
  sheets: readonly unknown[],
  mode: ImportMode,
  onProgress?: ImportProgress,
): Promise<ImportResult> {
  const list = Array.isArray(sheets) ? sheets : [];
  const clean = cleanIncoming(list);
  if (list.length > 0 && clean.length === 0) return { sheetsCount: 0, songsCount: 0 };
  const doc = await store.doc();
  const slicer = store.slicer();
  if (mode === 'overwrite') await resetUserSheets(doc, slicer);
  let songsCount = 0;
  let leftOut = 0;
  for (const [index, incoming] of clean.entries()) {
    onProgress?.(index + 1, clean.length, incoming.title);
    await yieldToEventLoop();
    const target = targetSheet(store, doc, incoming, mode === 'overwrite', 0);
    const appended = await appendSongs(store, doc, target.id, incoming.musicList, slicer);
    songsCount += appended.stored;
    leftOut += appended.leftOut;
  }
  store.changed();
  store.armOrphanCleanup();
  store.emit({ origin: 'internal' });
  return importResult(clean.length, songsCount, leftOut);
}

export async function applySyncedSheets(
  store: MusicSheetStore,
  sheets: readonly unknown[],
): Promise<ImportResult> {
  const list = Array.isArray(sheets) ? sheets : [];
  const clean = cleanIncoming(list);
  if (list.length > 0 && clean.length === 0) return { sheetsCount: 0, songsCount: 0 };
  const doc = await store.doc();
  const slicer = store.slicer();
  await resetUserSheets(doc, slicer);
  let songsCount = 0;
  let leftOut = 0;
  for (const [index, incoming] of clean.entries()) {
    const target = targetSheet(store, doc, incoming, true, index);
    const appended = await appendSongs(store, doc, target.id, incoming.musicList, slicer);
    songsCount += appended.stored;
    leftOut += appended.leftOut;
  }
  store.changed();
  store.armOrphanCleanup();
  store.emit({ origin: 'internal' });
  return importResult(clean.length, songsCount, leftOut);
}

export async function getExportableSheets(
  store: MusicSheetStore,
): Promise<Array<{ id: string; title: string }>> {
  const doc = await store.doc();
  return doc.sheets
    .filter((s) => s.type !== 'system' && s.id !== LEGACY_RADIO_SHEET_ID)
    .map((s) => ({ id: s.id, title: s.title }));
}

// A track stored only in its light form still goes into a backup, as the fields the store has.
// A backup or a sync reads every song of a sheet of up to 100,000, each one's full copy parsed:
// the work goes in slices, so the window runs between them.
export async function getSheetMusicRaw(store: MusicSheetStore, sheetId: string): Promise<MusicItem[]> {
  if (sheetId === LEGACY_RADIO_SHEET_ID) return [];
  const doc = await store.doc();
  const slicer = store.slicer();
  const own: SheetRelation[] = [];
  await forEachRelation(
    doc.relations,
    (r) => void (r.sheetId === sheetId && !isRadioItem(r) && own.push(r)),
    slicer,
  );
  const relations = await sortSliced(own, bySortOrder, slicer);
  const list: MusicItem[] = [];
  await forEachSliced(
    relations,
    (relation) => {
      const stored = relationItem(doc, relation);
      if (!stored) return;
      const raw = parseRaw(stored);
      if (raw) {
        list.push(raw);
      } else {
        const { raw: _raw, ...fields } = stored;
        list.push(fields);
      }
    },
    slicer,
  );
  return list;
}
