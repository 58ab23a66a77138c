import { isMusicItemLike, isRadioItem, type MusicItem } from './music-item';
import { isHiddenRelation, parseRaw, relationItem, relationKey, storeItem, bySortOrder } from './document';
import type { MusicSheetStore } from './store';
import {
  FAVORITE_SHEET_ID,
  LEGACY_RADIO_SHEET_ID,
  RESERVED_SHEET_IDS,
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
function resetUserSheets(doc: MusicSheetDocument): void {
  const removed = new Set(
    doc.sheets
      .filter((s) => s.type !== 'system' && s.id !== FAVORITE_SHEET_ID && s.id !== LEGACY_RADIO_SHEET_ID)
      .map((s) => s.id),
  );
  doc.sheets = doc.sheets.filter((s) => !removed.has(s.id));
  doc.relations = doc.relations.without(
    (r) => removed.has(r.sheetId) || (r.sheetId === FAVORITE_SHEET_ID && !isHiddenRelation(r)),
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

// Answers how many of the songs the sheet holds now: a song listed twice is stored once.
function appendSongs(
  store: MusicSheetStore,
  doc: MusicSheetDocument,
  sheetId: string,
  items: MusicItem[],
): number {
  const own = doc.relations.filter((r) => r.sheetId === sheetId);
  let counter = 0;
  for (const relation of own) if (relation.sortOrder > counter) counter = relation.sortOrder;
  const present = new Set(own.map(relationKey));
  const taken = new Set<string>();
  const now = store.timestamp();
  const added: SheetRelation[] = [];
  for (const item of items) {
    const key = storeItem(doc, item);
    taken.add(key);
    if (present.has(key)) continue;
    present.add(key);
    counter += 1;
    added.push({
      sheetId,
      platform: item.platform,
      musicId: String(item.id),
      sortOrder: counter,
      addedAt: now,
    });
  }
  doc.relations = doc.relations.append(added);
  return taken.size;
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
  if (mode === 'overwrite') resetUserSheets(doc);
  let songsCount = 0;
  for (const [index, incoming] of clean.entries()) {
    onProgress?.(index + 1, clean.length, incoming.title);
    await yieldToEventLoop();
    const target = targetSheet(store, doc, incoming, mode === 'overwrite', 0);
    songsCount += appendSongs(store, doc, target.id, incoming.musicList);
  }
  store.changed();
  store.armOrphanCleanup();
  store.emit({ origin: 'internal' });
  return { sheetsCount: clean.length, songsCount };
}

export async function applySyncedSheets(
  store: MusicSheetStore,
  sheets: readonly unknown[],
): Promise<ImportResult> {
  const list = Array.isArray(sheets) ? sheets : [];
  const clean = cleanIncoming(list);
  if (list.length > 0 && clean.length === 0) return { sheetsCount: 0, songsCount: 0 };
  const doc = await store.doc();
  resetUserSheets(doc);
  let songsCount = 0;
  clean.forEach((incoming, index) => {
    const target = targetSheet(store, doc, incoming, true, index);
    songsCount += appendSongs(store, doc, target.id, incoming.musicList);
  });
  store.changed();
  store.armOrphanCleanup();
  store.emit({ origin: 'internal' });
  return { sheetsCount: clean.length, songsCount };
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
export async function getSheetMusicRaw(store: MusicSheetStore, sheetId: string): Promise<MusicItem[]> {
  if (sheetId === LEGACY_RADIO_SHEET_ID) return [];
  const doc = await store.doc();
  const list: MusicItem[] = [];
  const relations = doc.relations.filter((r) => r.sheetId === sheetId && !isRadioItem(r)).sort(bySortOrder);
  for (const relation of relations) {
    const stored = relationItem(doc, relation);
    if (!stored) continue;
    const raw = parseRaw(stored);
    if (raw) {
      list.push(raw);
    } else {
      const { raw: _raw, ...fields } = stored;
      list.push(fields);
    }
  }
  return list;
}
