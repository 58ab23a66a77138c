import { isMusicItemLike, isRadioItem, musicItemKey, type MusicItem } from './music-item';
import { isHiddenRelation, parseRaw, relationItem, relationKey, storeItem, bySortOrder } from './document';
import { filterRelations, forEachRelation } from './relation-list';
import { forEachSliced, sortSliced, type Slicer } from './slicer';
import type { MusicSheetStore } from './store';
import {
  FAVORITE_SHEET_ID,
  LEGACY_RADIO_SHEET_ID,
  RESERVED_SHEET_IDS,
  SHEET_COUNT_LIMIT,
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

/** Why an import stopped before it changed anything: the caller gave it up. */
export const IMPORT_STOPPED = '导入已取消';

// The user's sheets and their relations as an import builds them; the store's document takes them
// only once the import is through, so an import given up halfway leaves it as it was.
interface Draft {
  sheets: SheetRecord[];
  relations: MusicSheetDocument['relations'];
  added: SheetRecord[];
  ids: Set<string>;
  addedRelations: SheetRelation[];
  /**
   * When the import's sheets were made, one time for all: sheets of equal place are listed newest
   * first, and times a few milliseconds apart shuffled a restored list against the file's order
   * (and, restored again, against the list drawn before).
   */
  now: number;
}

// Every user sheet but the favourites goes; the favourites keep their hidden radio entries.
async function resetUserSheets(draft: Draft, slicer: Slicer): Promise<void> {
  const removed = new Set(
    draft.sheets
      .filter((s) => s.type !== 'system' && s.id !== FAVORITE_SHEET_ID && s.id !== LEGACY_RADIO_SHEET_ID)
      .map((s) => s.id),
  );
  draft.sheets = draft.sheets.filter((s) => !removed.has(s.id));
  for (const id of removed) draft.ids.delete(id);
  draft.relations = await filterRelations(
    draft.relations,
    (r) => !removed.has(r.sheetId) && (r.sheetId !== FAVORITE_SHEET_ID || isHiddenRelation(r)),
    slicer,
  );
}

function isUserSheet(sheet: SheetRecord): boolean {
  return sheet.type !== 'system' && sheet.id !== LEGACY_RADIO_SHEET_ID;
}

function userSheetCount(sheets: readonly SheetRecord[]): number {
  return sheets.reduce((count, sheet) => count + (isUserSheet(sheet) ? 1 : 0), 0);
}

// What an import appends to a sheet after: its songs so far and where their order ends.
interface SheetState {
  present: Set<string>;
  counter: number;
  visible: number;
}

function targetSheet(
  store: MusicSheetStore,
  draft: Draft,
  incoming: CleanSheet,
  keepIds: boolean,
  sortOrder: number,
): { sheet: SheetRecord; fresh: boolean } {
  if (incoming.id === FAVORITE_SHEET_ID) {
    const favourites = draft.sheets.find((s) => s.id === FAVORITE_SHEET_ID);
    if (favourites) return { sheet: favourites, fresh: false };
  }
  const id = incoming.id;
  const reuse = keepIds && id !== null && !RESERVED_SHEET_IDS.includes(id) && !draft.ids.has(id);
  const sheet = store.sheetRecord(
    { title: incoming.title, artwork: null, description: null, type: 'user', folderPath: null, sortOrder },
    reuse ? id : store.generateId(),
    draft.now,
  );
  draft.added.push(sheet);
  draft.ids.add(sheet.id);
  return { sheet, fresh: true };
}

// A sheet made by this import has no songs yet: only an existing one is looked for in the
// relations, once.
async function stateOf(draft: Draft, sheetId: string, fresh: boolean, slicer: Slicer): Promise<SheetState> {
  const state: SheetState = { present: new Set(), counter: 0, visible: 0 };
  if (fresh) return state;
  await forEachRelation(
    draft.relations,
    (relation) => {
      if (relation.sheetId !== sheetId) return;
      if (relation.sortOrder > state.counter) state.counter = relation.sortOrder;
      if (!isHiddenRelation(relation)) state.visible += 1;
      state.present.add(relationKey(relation));
    },
    slicer,
  );
  return state;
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
  draft: Draft,
  sheetId: string,
  state: SheetState,
  items: MusicItem[],
  slicer: Slicer,
): Promise<Appended> {
  const room = SHEET_ITEM_LIMIT - state.visible;
  const taken = new Set<string>();
  const now = store.timestamp();
  let added = 0;
  let leftOut = 0;
  await forEachSliced(
    items,
    (item) => {
      const key = musicItemKey(item);
      if (!state.present.has(key) && added >= room) {
        leftOut += 1;
        return;
      }
      storeItem(doc, item);
      taken.add(key);
      if (state.present.has(key)) return;
      state.present.add(key);
      state.counter += 1;
      added += 1;
      draft.addedRelations.push({
        sheetId,
        platform: item.platform,
        musicId: String(item.id),
        sortOrder: state.counter,
        addedAt: now,
      });
    },
    slicer,
  );
  state.visible += added;
  return { stored: taken.size, leftOut };
}

interface TakeIn {
  mode: ImportMode;
  /** Sheets past the cap on the number of sheets: left out (a restore) or refused (a sync). */
  overLimit: 'leaveOut' | 'refuse';
  /** Each sheet's place in the list: 0 for all, or its position. */
  ordered: boolean;
  onProgress?: ImportProgress;
  signal?: AbortSignal;
  /** Whether the sheets come from outside the sync (a restore, an import): see takeIn. */
  voidsSyncMark: boolean;
}

// Takes in the cleaned sheets; the cost grows with the sheets and songs given, never with their
// square, and the window runs between slices of the work.
async function takeIn(store: MusicSheetStore, clean: CleanSheet[], options: TakeIn): Promise<ImportResult> {
  const doc = await store.doc();
  const slicer = store.slicer();
  const stopIfAsked = () => {
    if (options.signal?.aborted) throw new Error(IMPORT_STOPPED);
  };
  const draft: Draft = {
    sheets: doc.sheets,
    relations: doc.relations,
    added: [],
    ids: new Set(doc.sheets.map((s) => s.id)),
    addedRelations: [],
    now: store.timestamp(),
  };
  if (options.mode === 'overwrite') await resetUserSheets(draft, slicer);
  stopIfAsked();
  const { taken, sheetsLeftOut } = withinSheetLimit(clean, userSheetCount(draft.sheets));
  if (sheetsLeftOut > 0 && options.overLimit === 'refuse') throw new Error(tooManySheets(clean.length));
  const states = new Map<string, SheetState>();
  let songsCount = 0;
  let leftOut = 0;
  for (const [index, incoming] of taken.entries()) {
    options.onProgress?.(index + 1, taken.length, incoming.title);
    if (slicer.spent()) await slicer.pause();
    stopIfAsked();
    const { sheet, fresh } = targetSheet(
      store,
      draft,
      incoming,
      options.mode === 'overwrite',
      options.ordered ? index : 0,
    );
    let state = states.get(sheet.id);
    if (!state) {
      state = await stateOf(draft, sheet.id, fresh, slicer);
      states.set(sheet.id, state);
    }
    const appended = await appendSongs(store, doc, draft, sheet.id, state, incoming.musicList, slicer);
    songsCount += appended.stored;
    leftOut += appended.leftOut;
  }
  if (slicer.spent()) await slicer.pause();
  stopIfAsked();
  // Nothing above has awaited anything but the window's turns: the document is as it was read.
  doc.sheets = draft.added.length > 0 ? draft.sheets.concat(draft.added) : draft.sheets;
  doc.relations = draft.relations.append(draft.addedRelations);
  // A restore by hand is no user's removal: the library is no longer the one the last sync
  // marked, and the next sync merges it with the server's sheets without removing anything.
  if (options.voidsSyncMark) delete doc.syncMark;
  store.storedDuringSave();
  store.changed();
  store.armOrphanCleanup();
  store.emit({ origin: 'internal' });
  return importResult(taken.length, songsCount, leftOut, sheetsLeftOut);
}

// The favourites are taken into the existing sheet and need no room; every other sheet does.
function withinSheetLimit(
  clean: CleanSheet[],
  userSheets: number,
): { taken: CleanSheet[]; sheetsLeftOut: number } {
  let room = Math.max(0, SHEET_COUNT_LIMIT - userSheets);
  const taken: CleanSheet[] = [];
  for (const sheet of clean) {
    if (sheet.id === FAVORITE_SHEET_ID) {
      taken.push(sheet);
    } else if (room > 0) {
      taken.push(sheet);
      room -= 1;
    }
  }
  return { taken, sheetsLeftOut: clean.length - taken.length };
}

/** Why sheets that would pass the cap on the number of sheets are not taken in whole. */
export function tooManySheets(count: number): string {
  return `歌单数量（${count}）超过上限 ${SHEET_COUNT_LIMIT}，无法同步；本地和服务器上的歌单都未改动`;
}

function importResult(
  sheetsCount: number,
  songsCount: number,
  leftOut: number,
  sheetsLeftOut: number,
): ImportResult {
  return {
    sheetsCount,
    songsCount,
    ...(leftOut > 0 ? { leftOut } : {}),
    ...(sheetsLeftOut > 0 ? { sheetsLeftOut } : {}),
  };
}

export async function importSheets(
  store: MusicSheetStore,
  sheets: readonly unknown[],
  mode: ImportMode,
  onProgress?: ImportProgress,
  signal?: AbortSignal,
): Promise<ImportResult> {
  const list = Array.isArray(sheets) ? sheets : [];
  const clean = cleanIncoming(list);
  if (list.length > 0 && clean.length === 0) return { sheetsCount: 0, songsCount: 0 };
  return takeIn(store, clean, {
    mode,
    overLimit: 'leaveOut',
    ordered: false,
    onProgress,
    signal,
    voidsSyncMark: true,
  });
}

// A sync writes both sides: sheets it cannot hold whole are refused, never cut.
export async function applySyncedSheets(
  store: MusicSheetStore,
  sheets: readonly unknown[],
): Promise<ImportResult> {
  const list = Array.isArray(sheets) ? sheets : [];
  const clean = cleanIncoming(list);
  if (list.length > 0 && clean.length === 0) return { sheetsCount: 0, songsCount: 0 };
  return takeIn(store, clean, {
    mode: 'overwrite',
    overLimit: 'refuse',
    ordered: true,
    voidsSyncMark: false,
  });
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
