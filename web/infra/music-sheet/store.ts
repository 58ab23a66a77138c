import { nanoid } from 'nanoid';
import { JsonFileStore, nextTurn, userDataPath } from '../storage';
import { isMusicItemLike, isRadioItem, musicItemKey, type MusicItem } from './music-item';
import {
  createDefaultDocument,
  findSheet,
  findItem,
  fixedSheets,
  isHiddenRelation,
  parseRaw,
  relationItem,
  relationKey,
  removeOrphanItems,
  storedSongsOf,
  sheetSongs,
  storeBatchItem,
  storeItem,
  summarise,
  toMeta,
} from './document';
import { isSheetDocument } from './document-shape';
import { RecentDetails } from './recent-details';
import { SheetDocumentWriter } from './serialize';
import { SongMap } from './song-map';
import { filterRelations, forEachRelation, mapRelations, relationsOf } from './relation-list';
import { filterSliced, forEachSliced, Slicer, type SlicingOptions } from './slicer';
import {
  BOOKKEEPING_SHEET_IDS,
  DOWNLOADED_SHEET_ID,
  FAVORITE_SHEET_ID,
  LEGACY_RADIO_SHEET_ID,
  PLAY_QUEUE_SHEET_ID,
  RESERVED_SHEET_IDS,
  SHEET_COUNT_LIMIT,
  SHEET_ITEM_LIMIT,
  type AddMusicResult,
  type MusicSheetDocument,
  type NewSheet,
  type SheetDetail,
  type SheetEvent,
  type SheetMeta,
  type SheetPatch,
  type SheetRecord,
  type SheetRelation,
  type StarredSheet,
  type StarrableSheet,
} from './types';

export const MUSIC_SHEET_FILE = 'ulvo-player-data/music-sheet.json';
// A sheet of 100,000 songs as the sources describe them weighs about 120 MiB in the file (each
// song's full copy included); the limit leaves room for a few such sheets of different songs.
export const MUSIC_SHEET_MAX_BYTES = 512 * 1024 * 1024;
const ORPHAN_DELAY_MS = 5000;

export type SheetEventListener = (event: SheetEvent) => void;

// What the store needs of its file: the JSON file store in the app, a plain holder in tests.
export interface DocumentFile {
  load(): Promise<MusicSheetDocument>;
  get(): MusicSheetDocument;
  isLoaded(): boolean;
  scheduleSave(): void;
  isWriting?(): boolean;
  flush?(): Promise<boolean>;
  /** Keeps the file as read aside and tells the user that `dropped` entries were mended away. */
  keepMended?(dropped: number): Promise<void>;
}

export interface MusicSheetStoreOptions {
  file?: DocumentFile;
  newId?: () => string;
  now?: () => number;
  /** How long loops over a large sheet may hold the thread before they let it run. */
  slicing?: SlicingOptions;
}

function songsOf(items: readonly unknown[]): SongMap<true> {
  const songs = new SongMap<true>();
  for (const item of items) if (isMusicItemLike(item)) songs.set(item.platform, item.id, true);
  return songs;
}

// The file's lists and songs in the forms the store works on. A file of another shape is set aside
// when it is read; what reaches here otherwise keeps only entries that have their keys. Answers
// how many entries were left out.
async function repairShape(doc: MusicSheetDocument, slicer: Slicer): Promise<number> {
  let dropped = 0;
  const isRecord = (value: unknown): value is Record<string, unknown> =>
    typeof value === 'object' && value !== null && !Array.isArray(value);
  const list = async <T>(
    value: unknown,
    valid: (entry: Record<string, unknown>) => boolean,
  ): Promise<T[]> => {
    if (!Array.isArray(value)) return [];
    const kept = (await filterSliced(value, (entry) => isRecord(entry) && valid(entry), slicer)) as T[];
    dropped += value.length - kept.length;
    return kept;
  };
  doc.sheets = await list(doc.sheets, (s) => typeof s.id === 'string');
  const relationCount = Array.isArray(doc.relations) ? (doc.relations as unknown[]).length : null;
  doc.relations = await relationsOf(doc.relations, slicer);
  if (relationCount !== null) dropped += relationCount - doc.relations.length;
  doc.starred = await list(doc.starred, (s) => typeof s.platform === 'string');
  doc.items = await storedSongsOf(doc.items, slicer);
  // A sheet listed twice would be exported and uploaded twice under one id, which no reader can
  // take in: the first record stands, and the songs of both stay with it.
  const ids = new Set<string>();
  const listed = doc.sheets.length;
  doc.sheets = doc.sheets.filter((sheet) => {
    if (ids.has(sheet.id)) return false;
    ids.add(sheet.id);
    return true;
  });
  dropped += listed - doc.sheets.length;
  // A song stored without any sheet naming it is left behind by a removal whose clean-up had not
  // run yet, or by a save made while a song was being added: the file says so (`looseSongs`).
  // Otherwise its relation was lost, and the next sync would take the song as removed.
  const loose = doc.looseSongs !== true && typeof doc.syncMark === 'string';
  const unnamed = loose ? await countUnnamedSongs(doc, slicer) : 0;
  // A sheet that lists a song the file keeps no record of cannot show or back it up, nor can a
  // relation to a sheet the file does not hold: the entry is dropped, and said, rather than left
  // to vanish from every export unseen. The fixed sheets are put back after this.
  let songless = 0;
  doc.relations = await filterRelations(
    doc.relations,
    (relation) => {
      // Radio stations of an older version wait for their hand-off whether stored or not.
      if (isHiddenRelation(relation)) return true;
      if (relationItem(doc, relation) && (ids.has(relation.sheetId) || FIXED_IDS.has(relation.sheetId)))
        return true;
      songless += 1;
      return false;
    },
    slicer,
  );
  return dropped + songless + unnamed;
}

const FIXED_IDS = new Set(fixedSheets(0).map((sheet) => sheet.id));

async function countUnnamedSongs(doc: MusicSheetDocument, slicer: Slicer): Promise<number> {
  const named = new SongMap<true>();
  await forEachRelation(doc.relations, (r) => named.set(r.platform, r.musicId, true), slicer);
  let count = 0;
  for (const [platform, ids] of doc.items.groups()) {
    for (const id of ids.keys()) {
      if (!named.has(platform, id)) count += 1;
      if (slicer.due()) await slicer.pause();
    }
  }
  return count;
}

function textOr<T extends string | null>(value: unknown, fallback: T): string | T {
  return typeof value === 'string' ? value : fallback;
}

function validItems(items: unknown): MusicItem[] {
  return Array.isArray(items) ? items.filter(isMusicItemLike) : [];
}

// What an add needs to know of the sheet's relations, from one pass over all of them.
interface SheetRoom {
  visible: number;
  lowest: number;
  /** Those of the songs being added that the sheet already has. */
  present: SongMap<true>;
}

async function sheetRoom(
  doc: MusicSheetDocument,
  sheetId: string,
  candidates: readonly MusicItem[],
  slicer: Slicer,
): Promise<SheetRoom> {
  const room: SheetRoom = { visible: 0, lowest: Infinity, present: new SongMap() };
  const own: SheetRelation[] = [];
  await forEachRelation(
    doc.relations,
    (relation) => {
      if (relation.sheetId !== sheetId) return;
      if (!isHiddenRelation(relation)) room.visible += 1;
      if (relation.sortOrder < room.lowest) room.lowest = relation.sortOrder;
      own.push(relation);
    },
    slicer,
  );
  if (room.lowest === Infinity) room.lowest = 0;
  // The smaller side is put in a map and the other looked up in it: a few songs added to a long
  // sheet then cost no map of every song the sheet has.
  if (own.length <= candidates.length) {
    await forEachSliced(own, (r) => room.present.set(r.platform, r.musicId, true), slicer);
  } else {
    const wanted = new SongMap<true>();
    await forEachSliced(candidates, (item) => wanted.set(item.platform, item.id, true), slicer);
    await forEachSliced(
      own,
      (r) => void (wanted.has(r.platform, r.musicId) && room.present.set(r.platform, r.musicId, true)),
      slicer,
    );
  }
  return room;
}

// The user's sheets, favourites, stored play queue, downloaded list and starred sheets, in one
// JSON document held in memory and written 400 ms after the last change.
export class MusicSheetStore {
  readonly file: DocumentFile;
  private readonly newId: () => string;
  private readonly now: () => number;
  // The document as read made ready for use, once; callers of a first operation that came at
  // once wait for the same.
  private prepared: Promise<void> | null = null;
  private readonly recentDetails = new RecentDetails();
  private orphanTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly eventListeners = new Set<SheetEventListener>();
  private readonly mutationListeners = new Set<() => void>();
  private readonly slicing: SlicingOptions;
  // The operations run one at a time, in the order they were called: one that works in slices
  // lets the window run between them, but no other operation sees its half-done state.
  private tail: Promise<unknown> = Promise.resolve();

  constructor(options: MusicSheetStoreOptions = {}) {
    this.now = options.now ?? Date.now;
    this.newId = options.newId ?? (() => nanoid());
    this.slicing = options.slicing ?? {};
    const writer = new SheetDocumentWriter(() => this.saveTurn());
    this.file =
      options.file ??
      new JsonFileStore<MusicSheetDocument>(
        () => userDataPath(MUSIC_SHEET_FILE),
        () => createDefaultDocument(this.now()),
        {
          serialize: (doc, { asBytes }) => writer.write(doc, asBytes),
          // A save written in the middle of an operation would hold half of it.
          settle: () => this.whenSettled(),
          readOffThread: true,
          maxBytes: MUSIC_SHEET_MAX_BYTES,
          label: '歌单',
          accept: (value) => isSheetDocument(value, this.slicer()),
        },
      );
  }

  /** Runs an operation after every one called before it has ended. */
  exclusive<T>(operation: () => Promise<T>): Promise<T> {
    const result = this.tail.then(() => operation());
    this.tail = result.catch(() => undefined);
    return result;
  }

  /** Resolves once no operation is running or waiting. */
  async whenSettled(): Promise<void> {
    let tail: Promise<unknown>;
    do {
      tail = this.tail;
      await tail;
    } while (tail !== this.tail);
  }

  /**
   * A save's wait between its slices. Saving a long sheet takes seconds of slices; an add or a
   * reorder called meanwhile runs first, and does not share the window's time with the save. The
   * save goes on with the lists it started from (they are replaced, never changed in place) and
   * the change is saved after it.
   */
  async saveTurn(): Promise<void> {
    await (this.slicing.yieldTurn ?? nextTurn)();
    await this.whenSettled();
  }

  /** The time keeper of one operation's loops. */
  slicer(): Slicer {
    return new Slicer(this.slicing);
  }

  // The document with the fixed sheets in place; every operation starts here.
  async doc(): Promise<MusicSheetDocument> {
    const doc = await this.file.load();
    this.prepared ??= this.prepare(doc);
    await this.prepared;
    return doc;
  }

  private async prepare(doc: MusicSheetDocument): Promise<void> {
    const dropped = await repairShape(doc, this.slicer());
    if (dropped > 0) {
      // The library is no longer the one the last sync marked: a sync that took it as such would
      // carry what was dropped here to the server and every device as removals.
      delete doc.syncMark;
      await this.file.keepMended?.(dropped);
      await removeOrphanItems(doc, this.slicer());
      this.changed();
    }
    if (doc.looseSongs === true) this.armOrphanCleanup();
    const missing = fixedSheets(this.now()).filter((fixed) => !doc.sheets.some((s) => s.id === fixed.id));
    if (missing.length > 0) {
      doc.sheets = [...doc.sheets, ...missing];
      this.changed();
    }
  }

  changed(): void {
    this.recentDetails.forget();
    this.file.scheduleSave();
  }

  /** Writes pending changes, once every operation called so far has ended; resolves whether the file holds them. */
  async flush(): Promise<boolean> {
    await this.whenSettled();
    return this.file.flush ? this.file.flush() : true;
  }

  // ---- sync mark ----

  /** The mark the last sync saved with this library; null for a library no sync has marked. */
  async getSyncMark(): Promise<string | null> {
    const doc = await this.doc();
    return typeof doc.syncMark === 'string' ? doc.syncMark : null;
  }

  // Saved with the sheets as they are now: the mark stands for them, not for a later change.
  async setSyncMark(mark: string): Promise<void> {
    const doc = await this.doc();
    if (doc.syncMark === mark) return;
    doc.syncMark = mark;
    this.file.scheduleSave();
  }

  // ---- sheets ----

  async getAllSheets(): Promise<SheetMeta[]> {
    const doc = await this.doc();
    const summaries = await summarise(doc, this.slicer());
    return doc.sheets
      .filter((sheet) => sheet.type !== 'system' && sheet.id !== LEGACY_RADIO_SHEET_ID)
      .sort((a, b) => a.sortOrder - b.sortOrder || b.createdAt - a.createdAt)
      .map((sheet) => toMeta(sheet, summaries.get(sheet.id)));
  }

  async getSheetDetail(sheetId: string): Promise<SheetDetail | null> {
    const doc = await this.doc();
    const sheet = findSheet(doc, sheetId);
    if (!sheet) return null;
    const recent = this.recentDetails.get(doc, sheetId);
    if (recent) return recent;
    const { musicList, summary } = await sheetSongs(doc, sheetId, this.slicer());
    const detail = { ...toMeta(sheet, summary), musicList };
    this.recentDetails.keep(doc, sheetId, detail);
    return detail;
  }

  /** The keys of a sheet's songs in no set order: a membership test needs no sorted list of them. */
  async getSheetMusicKeys(sheetId: string): Promise<string[]> {
    const doc = await this.doc();
    if (!findSheet(doc, sheetId)) return [];
    const keys: string[] = [];
    await forEachRelation(
      doc.relations,
      (relation) => {
        if (relation.sheetId !== sheetId || isHiddenRelation(relation)) return;
        if (relationItem(doc, relation)) keys.push(relationKey(relation));
      },
      this.slicer(),
    );
    return keys;
  }

  async createSheet(input: NewSheet): Promise<SheetMeta> {
    const doc = await this.doc();
    const type = input.type === 'system' ? 'system' : 'user';
    const userSheets = doc.sheets.filter((s) => s.type !== 'system' && s.id !== LEGACY_RADIO_SHEET_ID);
    if (type !== 'system' && userSheets.length >= SHEET_COUNT_LIMIT)
      throw new Error(`歌单数量已达上限（${SHEET_COUNT_LIMIT}）`);
    // Only what the file's reader accepts is stored: a value of another kind would have the whole
    // file set aside at the next start.
    const sheet = this.newSheetRecord(doc, {
      title: textOr(input.title, ''),
      artwork: textOr(input.artwork, null),
      description: textOr(input.description, null),
      type,
      folderPath: textOr(input.folderPath, null),
      sortOrder: 0,
    });
    this.changed();
    this.emit({ origin: 'user' });
    this.notifyUserSheetsMutated();
    return { ...sheet, worksNum: 0, latestArtwork: null };
  }

  async deleteSheet(sheetId: string): Promise<void> {
    if (sheetId === FAVORITE_SHEET_ID) throw new Error('无法删除默认收藏歌单');
    if (RESERVED_SHEET_IDS.includes(sheetId)) throw new Error('无法删除系统歌单');
    const doc = await this.doc();
    const relations = await filterRelations(doc.relations, (r) => r.sheetId !== sheetId, this.slicer());
    doc.sheets = doc.sheets.filter((sheet) => sheet.id !== sheetId);
    doc.relations = relations;
    this.changed();
    this.armOrphanCleanup();
    this.emit({ origin: 'user' });
    this.notifyUserSheetsMutated();
  }

  async updateSheet(patch: SheetPatch): Promise<void> {
    const doc = await this.doc();
    const index = doc.sheets.findIndex(
      (sheet) => sheet.id === patch.id && sheet.id !== LEGACY_RADIO_SHEET_ID,
    );
    if (index < 0) return;
    const sheet = doc.sheets[index];
    if (sheet.type === 'system') throw new Error('无法修改系统歌单');
    const next: SheetRecord = { ...sheet, updatedAt: this.now() };
    if (typeof patch.title === 'string') next.title = patch.title;
    if (typeof patch.artwork === 'string') next.artwork = patch.artwork;
    if (typeof patch.description === 'string') next.description = patch.description;
    if (typeof patch.sortOrder === 'number' && Number.isFinite(patch.sortOrder))
      next.sortOrder = patch.sortOrder;
    doc.sheets = doc.sheets.map((s, i) => (i === index ? next : s));
    this.changed();
    this.emit({ origin: 'user' });
    this.notifyUserSheetsMutated(patch.id);
  }

  async clearSheet(sheetId: string): Promise<void> {
    const doc = await this.doc();
    doc.relations = await filterRelations(
      doc.relations,
      (r) => r.sheetId !== sheetId || isHiddenRelation(r),
      this.slicer(),
    );
    this.changed();
    this.armOrphanCleanup();
    this.emit({ origin: 'user', sheetId });
    this.notifyUserSheetsMutated(sheetId);
  }

  // ---- songs ----

  async addMusic(sheetId: string, items: readonly unknown[]): Promise<AddMusicResult> {
    if (sheetId === LEGACY_RADIO_SHEET_ID) return { added: 0, truncated: 0 };
    const doc = await this.doc();
    const slicer = this.slicer();
    const candidates = Array.isArray(items)
      ? await filterSliced(items, (item) => isMusicItemLike(item) && !isRadioItem(item), slicer)
      : [];
    if (candidates.length === 0) return { added: 0, truncated: 0 };
    // A relation to a sheet that does not exist would be invisible yet count against nothing.
    if (!findSheet(doc, sheetId)) throw new Error('歌单不存在');
    const own = await sheetRoom(doc, sheetId, candidates as MusicItem[], slicer);
    const room = SHEET_ITEM_LIMIT - own.visible;
    if (room <= 0) throw new Error(`歌单歌曲数量已达上限（${SHEET_ITEM_LIMIT}）`);
    const taken = (candidates as MusicItem[]).slice(0, room);
    const base = own.lowest - taken.length;
    const now = this.now();
    const added: SheetRelation[] = [];
    // A song given twice is added once: the batch tells a repeat without a map of every song.
    const batch = {};
    await forEachSliced(
      taken,
      (item, i) => {
        if (storeBatchItem(doc, item, batch) || own.present.has(item.platform, item.id)) return;
        added.push({
          sheetId,
          platform: item.platform,
          musicId: String(item.id),
          sortOrder: base + i,
          addedAt: now,
        });
      },
      slicer,
    );
    doc.relations = doc.relations.append(added);
    this.storedDuringSave();
    this.changed();
    this.emit({ origin: 'user', sheetId });
    this.notifyUserSheetsMutated(sheetId);
    return { added: taken.length, truncated: candidates.length - taken.length };
  }

  async removeMusic(sheetId: string, items: readonly unknown[]): Promise<void> {
    const doc = await this.doc();
    const songs = songsOf(items);
    doc.relations = await filterRelations(
      doc.relations,
      (r) => r.sheetId !== sheetId || isHiddenRelation(r) || !songs.has(r.platform, r.musicId),
      this.slicer(),
    );
    this.changed();
    this.armOrphanCleanup();
    this.emit({ origin: 'user', sheetId });
    this.notifyUserSheetsMutated(sheetId);
  }

  async removeFromAllSheets(items: readonly unknown[]): Promise<void> {
    const doc = await this.doc();
    const songs = songsOf(items);
    doc.relations = await filterRelations(
      doc.relations,
      (r) => r.sheetId === PLAY_QUEUE_SHEET_ID || isHiddenRelation(r) || !songs.has(r.platform, r.musicId),
      this.slicer(),
    );
    this.changed();
    this.armOrphanCleanup();
    this.emit({ origin: 'user' });
    this.notifyUserSheetsMutated();
  }

  async updateMusicOrder(sheetId: string, items: readonly unknown[]): Promise<void> {
    const doc = await this.doc();
    const slicer = this.slicer();
    const positions = new SongMap<number>();
    let index = 0;
    if (Array.isArray(items)) {
      await forEachSliced(
        items,
        (item) => {
          if (isMusicItemLike(item)) positions.set(item.platform, item.id, index++);
        },
        slicer,
      );
    }
    doc.relations = await mapRelations(
      doc.relations,
      (r) => {
        if (r.sheetId !== sheetId || isHiddenRelation(r)) return r;
        const position = positions.get(r.platform, r.musicId);
        return position === undefined || position === r.sortOrder ? r : { ...r, sortOrder: position };
      },
      slicer,
    );
    this.changed();
    this.notifyUserSheetsMutated(sheetId);
  }

  async getRawMusicItem(platform: string, id: string | number): Promise<MusicItem | null> {
    const doc = await this.doc();
    return parseRaw(findItem(doc, platform, id));
  }

  async getRawMusicItems(items: readonly unknown[]): Promise<MusicItem[]> {
    const doc = await this.doc();
    const found: MusicItem[] = [];
    for (const item of validItems(items)) {
      const raw = parseRaw(findItem(doc, item.platform, item.id));
      if (raw) found.push(raw);
    }
    return found;
  }

  // ---- starred sheets ----

  async getStarredSheets(): Promise<StarredSheet[]> {
    const doc = await this.doc();
    return [...doc.starred].sort((a, b) => a.sortOrder - b.sortOrder || b.starredAt - a.starredAt);
  }

  async starSheet(sheet: StarrableSheet): Promise<void> {
    if (!isMusicItemLike(sheet)) throw new Error('无效的歌单');
    const doc = await this.doc();
    const entry: StarredSheet = {
      platform: sheet.platform,
      id: String(sheet.id),
      title: typeof sheet.title === 'string' ? sheet.title : null,
      artwork: typeof sheet.artwork === 'string' ? sheet.artwork : null,
      raw: JSON.stringify(sheet),
      sortOrder: 0,
      starredAt: this.now(),
    };
    const index = doc.starred.findIndex((s) => s.platform === entry.platform && s.id === entry.id);
    doc.starred = index < 0 ? [...doc.starred, entry] : doc.starred.map((s, i) => (i === index ? entry : s));
    this.changed();
  }

  async unstarSheet(platform: string, id: string | number): Promise<void> {
    const doc = await this.doc();
    doc.starred = doc.starred.filter((s) => s.platform !== platform || s.id !== String(id));
    this.changed();
  }

  async setStarredOrder(items: readonly unknown[]): Promise<void> {
    const doc = await this.doc();
    const positions = new Map<string, number>();
    validItems(items).forEach((item, index) => positions.set(musicItemKey(item), index));
    doc.starred = doc.starred.map((s) => {
      const position = positions.get(musicItemKey(s));
      return position === undefined ? s : { ...s, sortOrder: position };
    });
    this.changed();
  }

  // ---- the downloaded list ----

  async addMusicToDownloaded(item: MusicItem): Promise<void> {
    if (!isMusicItemLike(item)) return;
    const doc = await this.doc();
    storeItem(doc, item);
    const musicId = String(item.id);
    let present = false;
    let lowest = Infinity;
    await forEachRelation(
      doc.relations,
      (r) => {
        if (r.sheetId !== DOWNLOADED_SHEET_ID) return;
        if (r.platform === item.platform && r.musicId === musicId) present = true;
        if (r.sortOrder < lowest) lowest = r.sortOrder;
      },
      this.slicer(),
    );
    if (!present) {
      // The newest download goes first; the first of an empty list takes -1.
      if (lowest === Infinity) lowest = 0;
      doc.relations = doc.relations.append([
        {
          sheetId: DOWNLOADED_SHEET_ID,
          platform: item.platform,
          musicId,
          sortOrder: lowest - 1,
          addedAt: this.now(),
        },
      ]);
    }
    this.storedDuringSave();
    this.changed();
    this.emit({ origin: 'internal', sheetId: DOWNLOADED_SHEET_ID });
  }

  async removeFromDownloaded(platform: string, id: string | number): Promise<void> {
    const doc = await this.doc();
    const key = musicItemKey({ platform, id });
    doc.relations = await filterRelations(
      doc.relations,
      (r) => r.sheetId !== DOWNLOADED_SHEET_ID || relationKey(r) !== key,
      this.slicer(),
    );
    this.changed();
    this.armOrphanCleanup();
    this.emit({ origin: 'internal', sheetId: DOWNLOADED_SHEET_ID });
  }

  // ---- listeners ----

  onMusicSheetEvent(listener: SheetEventListener): () => void {
    this.eventListeners.add(listener);
    return () => this.eventListeners.delete(listener);
  }

  onUserSheetsMutated(listener: () => void): () => void {
    this.mutationListeners.add(listener);
    return () => this.mutationListeners.delete(listener);
  }

  emit(event: SheetEvent): void {
    for (const listener of Array.from(this.eventListeners)) {
      try {
        listener(event);
      } catch (error) {
        console.error('[musicSheet] listener error:', error);
      }
    }
  }

  notifyUserSheetsMutated(sheetId?: string): void {
    if (sheetId !== undefined && BOOKKEEPING_SHEET_IDS.includes(sheetId)) return;
    for (const listener of Array.from(this.mutationListeners)) {
      try {
        listener();
      } catch (error) {
        console.error('[musicSheet] mutation listener error:', error);
      }
    }
  }

  // ---- shared with the imports ----

  newSheetRecord(
    doc: MusicSheetDocument,
    fields: Omit<SheetRecord, 'id' | 'createdAt' | 'updatedAt'>,
    id: string = this.newId(),
  ): SheetRecord {
    const sheet = this.sheetRecord(fields, id);
    doc.sheets = [...doc.sheets, sheet];
    return sheet;
  }

  /** A new sheet's record, not yet in the document. */
  sheetRecord(
    fields: Omit<SheetRecord, 'id' | 'createdAt' | 'updatedAt'>,
    id: string,
    now: number = this.now(),
  ): SheetRecord {
    return { id, ...fields, createdAt: now, updatedAt: now };
  }

  generateId(): string {
    return this.newId();
  }

  timestamp(): number {
    return this.now();
  }

  removeSheetWithRelations(doc: MusicSheetDocument, sheetId: string): void {
    doc.sheets = doc.sheets.filter((sheet) => sheet.id !== sheetId);
    doc.relations = doc.relations.without((r) => r.sheetId === sheetId);
  }

  // Saved with the change that left songs no sheet names: a file that holds such songs without
  // it has lost relations (see repairShape).
  armOrphanCleanup(): void {
    if (this.file.isLoaded()) this.file.get().looseSongs = true;
    if (this.orphanTimer !== null) return;
    this.orphanTimer = setTimeout(() => {
      this.orphanTimer = null;
      void this.exclusive(() => this.removeOrphans());
    }, ORPHAN_DELAY_MS);
  }

  /** After storing songs: a save running now writes them without the relations that name them. */
  storedDuringSave(): void {
    if (this.file.isWriting?.()) this.armOrphanCleanup();
  }

  private async removeOrphans(): Promise<void> {
    if (!this.file.isLoaded()) return;
    // A save in progress is still writing the stored songs its relations name.
    if (this.file.isWriting?.()) {
      this.armOrphanCleanup();
      return;
    }
    const doc = await this.doc();
    const removed = await removeOrphanItems(doc, this.slicer());
    if (removed === 0 && doc.looseSongs !== true) return;
    delete doc.looseSongs;
    this.changed();
  }
}
