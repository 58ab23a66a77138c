import EventEmitter from 'eventemitter3';
import { atom, getDefaultStore, useAtomValue } from 'jotai';
import { useMemo } from 'react';
import {
  FAVORITE_SHEET_ID,
  MUSIC_SHEET_KEY,
  MutationQueue,
  PackedSongs,
  SHEET_ITEM_LIMIT,
  isRadioItem,
  musicItemKey,
  slimMusicItem,
  type MusicItem,
  type MusicSheetService,
  type SheetDetail,
  type SheetEvent,
  type SheetMeta,
  type SheetPatch,
  type SlimMusicItem,
  type StarredSheet,
  type StarrableSheet,
} from '@infra/music-sheet';
import { serviceProxy } from '@infra/index';

type Store = ReturnType<typeof getDefaultStore>;
type TrackRef = { platform: string; id: string | number };

export const sheetListAtom = atom<SheetMeta[]>([]);
export const starredSheetsAtom = atom<StarredSheet[]>([]);
export const currentMusicListAtom = atom<SlimMusicItem[]>([]);
export const currentSheetLoadingAtom = atom(false);
/** The sheet whose songs `currentMusicListAtom` holds (or is loading). */
export const currentSheetIdAtom = atom<string | null>(null);
export const favoriteKeysAtom = atom<ReadonlySet<string>>(new Set<string>());
export const starredKeysAtom = atom<ReadonlySet<string>>(new Set<string>());

interface ClientEvents {
  favoriteChange: () => void;
  starredChange: () => void;
  error: (error: Error) => void;
  /** An add found the sheet nearly full: `count` songs were left out. */
  truncated: (sheetId: string, count: number) => void;
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

// A change this client made in the store, by the sheet its event names (none: no single sheet).
interface OwnChange {
  sheetId: string | undefined;
  seen: boolean;
}

interface OpenRead {
  id: string;
  detail: SheetDetail | null;
}

function sameKeys(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  if (a.size !== b.size) return false;
  for (const key of a) if (!b.has(key)) return false;
  return true;
}

// The main window's view of the sheet store: state atoms changed at once, the store following
// through one serial queue of changes.
export class MusicSheetClient extends EventEmitter<ClientEvents> {
  private setupDone: Promise<void> | null = null;
  private readonly mutations = new MutationQueue((error) => void this.onMutationFailed(error));
  // Packed songs being made into objects before they join the queue of changes.
  private readonly unpacking = new Set<Promise<void>>();
  private readonly ownChanges: OwnChange[] = [];
  // Bumped by every change to the open sheet's songs (or the favourites) made or learned of here:
  // a read that started before one is not shown but made again, once this client's own queued
  // changes have reached the store.
  private openChanges = 0;
  private openRead: Promise<OpenRead> | null = null;
  private favoriteChanges = 0;
  private favoriteRead: Promise<void> | null = null;
  // Reads of the sheet list answer in any order; only the one started last is shown.
  private listReads = 0;

  constructor(
    private readonly service: MusicSheetService = serviceProxy<MusicSheetService>(MUSIC_SHEET_KEY),
    private readonly store: Store = getDefaultStore(),
  ) {
    super();
  }

  // The sheet a page opened last: the one whose songs the current list holds.
  private get openSheetId(): string | null {
    return this.store.get(currentSheetIdAtom);
  }

  setup(): Promise<void> {
    this.setupDone ??= this.runSetup();
    return this.setupDone;
  }

  // Resolves when every queued change has reached the store (or failed).
  async whenIdle(): Promise<void> {
    while (this.unpacking.size > 0) await Promise.all(this.unpacking);
    await this.mutations.whenIdle();
  }

  async getAllSheets(): Promise<SheetMeta[]> {
    const turn = ++this.listReads;
    const list = await this.service.getAllSheets();
    if (turn === this.listReads) this.store.set(sheetListAtom, list);
    return list;
  }

  async addSheet(title: string): Promise<SheetMeta> {
    const sheet = await this.asOwn(undefined, () => this.service.createSheet({ title }));
    await this.getAllSheets();
    return sheet;
  }

  async removeSheet(id: string): Promise<void> {
    await this.asOwn(undefined, () => this.service.deleteSheet(id));
    await this.getAllSheets();
  }

  async updateSheet(id: string, patch: Omit<SheetPatch, 'id'>): Promise<void> {
    await this.asOwn(undefined, () => this.service.updateSheet({ ...patch, id }));
    await this.getAllSheets();
  }

  clearSheet(id: string): void {
    if (this.openSheetId === id) this.setOpenList([]);
    if (id === FAVORITE_SHEET_ID) this.changeFavoriteKeys(new Set());
    this.mutations.enqueue(() => this.asOwn(id, () => this.service.clearSheet(id)));
  }

  addMusicToSheet(items: readonly MusicItem[] | PackedSongs, sheetId: string): void {
    if (items instanceof PackedSongs) this.addPackedMusic(items, sheetId);
    else this.addItems(items, sheetId, 0);
  }

  private addItems(items: readonly MusicItem[], sheetId: string, leftOut: number): void {
    const kept = this.showAdded(items, sheetId);
    if (kept.length === 0) return;
    this.mutations.enqueue(async () => {
      const result = await this.asOwn(sheetId, () => this.service.addMusic(sheetId, kept));
      const left = (result?.truncated ?? 0) + leftOut;
      // Not waited for here: its reads wait until the queue this change runs in is idle.
      if (left > 0) void this.onAddTruncated(sheetId, left);
    });
  }

  // A sheet never holds more than its limit of songs: those past it are counted as left out and
  // never made into objects. The songs are shown and queued once unpacked, so that the view and
  // the store take them in the same order among the changes made meanwhile.
  private addPackedMusic(packed: PackedSongs, sheetId: string): void {
    const done = packed.unpack(SHEET_ITEM_LIMIT).then(
      (items) => this.addItems(items as MusicItem[], sheetId, packed.length - items.length),
      (error: unknown) => void this.emit('error', asError(error)),
    );
    this.unpacking.add(done);
    void done.finally(() => this.unpacking.delete(done));
  }

  // Shows the songs as added in the open sheet and the favourites at once; returns those that go
  // to the store (radio stations never join a sheet).
  private showAdded(items: readonly MusicItem[], sheetId: string): MusicItem[] {
    const kept = items.filter((item) => !isRadioItem(item));
    if (kept.length === 0) return kept;
    if (this.openSheetId === sheetId) {
      const list = this.store.get(currentMusicListAtom);
      const present = new Set(list.map(musicItemKey));
      const fresh: SlimMusicItem[] = [];
      for (const item of kept) {
        const key = musicItemKey(item);
        if (present.has(key)) continue;
        present.add(key);
        fresh.push(slimMusicItem(item));
      }
      this.setOpenList([...fresh, ...list]);
    }
    if (sheetId === FAVORITE_SHEET_ID) {
      this.changeFavoriteKeys(new Set([...this.store.get(favoriteKeysAtom), ...kept.map(musicItemKey)]));
    }
    return kept;
  }

  onTruncated(listener: (sheetId: string, count: number) => void): () => void {
    this.on('truncated', listener);
    return () => this.off('truncated', listener);
  }

  // The views showed every song as added; the ones left out go again.
  private async onAddTruncated(sheetId: string, count: number): Promise<void> {
    try {
      if (this.openSheetId === sheetId) await this.refreshOpenSheet();
      if (sheetId === FAVORITE_SHEET_ID) await this.refreshFavorites();
    } catch (error) {
      console.error('[musicSheet] reload after a cut add failed:', error);
    }
    this.emit('truncated', sheetId, count);
  }

  addMusicToFavorite(items: readonly MusicItem[]): void {
    this.addMusicToSheet(items, FAVORITE_SHEET_ID);
  }

  removeMusicFromSheet(items: readonly TrackRef[], sheetId: string): void {
    const keys = new Set(items.map(musicItemKey));
    if (this.openSheetId === sheetId) this.dropFromOpenList(keys);
    if (sheetId === FAVORITE_SHEET_ID) this.dropFavoriteKeys(keys);
    this.mutations.enqueue(() => this.asOwn(sheetId, () => this.service.removeMusic(sheetId, items)));
  }

  removeMusicFromFavorite(items: readonly TrackRef[]): void {
    this.removeMusicFromSheet(items, FAVORITE_SHEET_ID);
  }

  removeFromAllSheets(items: readonly TrackRef[]): void {
    const keys = new Set(items.map(musicItemKey));
    this.dropFromOpenList(keys);
    this.dropFavoriteKeys(keys);
    this.mutations.enqueue(() => this.asOwn(undefined, () => this.service.removeFromAllSheets(items)));
  }

  updateMusicOrder(sheetId: string, list: readonly MusicItem[]): void {
    if (this.openSheetId === sheetId) this.setOpenList(list.map(slimMusicItem));
    this.mutations.enqueue(() => this.service.updateMusicOrder(sheetId, list));
  }

  getRawMusicItem(platform: string, id: string | number): Promise<MusicItem | null> {
    return this.service.getRawMusicItem(platform, id);
  }

  getRawMusicItems(items: readonly TrackRef[]): Promise<MusicItem[]> {
    return this.service.getRawMusicItems(items);
  }

  getAllStarredSheets(): Promise<StarredSheet[]> {
    return this.service.getStarredSheets();
  }

  starMusicSheet(sheet: StarrableSheet): Promise<void> {
    return this.changeStarred(() => this.service.starSheet(sheet));
  }

  unstarMusicSheet(sheet: TrackRef): Promise<void> {
    return this.changeStarred(() => this.service.unstarSheet(sheet.platform, sheet.id));
  }

  setStarredMusicSheets(list: readonly TrackRef[]): Promise<void> {
    return this.changeStarred(() => this.service.setStarredOrder(list));
  }

  async openSheet(id: string): Promise<SheetDetail | null> {
    this.store.set(currentSheetIdAtom, id);
    this.store.set(currentMusicListAtom, []);
    this.store.set(currentSheetLoadingAtom, true);
    const read = await this.refreshOpenSheet();
    return read.id === id ? read.detail : null;
  }

  getCurrentMusicList(): SlimMusicItem[] {
    return this.store.get(currentMusicListAtom);
  }

  isFavoriteMusic(item: TrackRef): boolean {
    return this.isFavoriteByKey(musicItemKey(item));
  }

  isFavoriteByKey(key: string): boolean {
    return this.store.get(favoriteKeysAtom).has(key);
  }

  isSheetStarred(sheet: TrackRef): boolean {
    return this.store.get(starredKeysAtom).has(musicItemKey(sheet));
  }

  searchInCurrentSheet(text: string): SlimMusicItem[] {
    const list = this.getCurrentMusicList();
    if (!text) return list;
    const needle = text.toLowerCase();
    return list.filter(
      (item) => item.title.toLowerCase().includes(needle) || item.artist.toLowerCase().includes(needle),
    );
  }

  onError(listener: (error: Error) => void): () => void {
    this.on('error', listener);
    return () => this.off('error', listener);
  }

  // Listens before the first reads: a change made while they are under way is read again.
  private async runSetup(): Promise<void> {
    this.service.onMusicSheetEvent((event) => this.onSheetEvent(event));
    const [, starred] = await Promise.all([this.getAllSheets(), this.service.getStarredSheets()]);
    this.setStarred(starred);
    await this.refreshFavorites();
  }

  // Another window, a sync or another service may change a sheet too: every change this client
  // did not make itself is read again from the store.
  private onSheetEvent(event: SheetEvent): void {
    const own = this.takeOwnChange(event);
    const reads: Promise<unknown>[] = [this.getAllSheets()];
    if (!own) {
      const named = event.sheetId;
      if (this.openSheetId !== null && (named === undefined || named === this.openSheetId)) {
        reads.push(this.refreshOpenSheet());
      }
      if (named === undefined || named === FAVORITE_SHEET_ID) reads.push(this.refreshFavorites());
    }
    Promise.all(reads).catch((error: unknown) => this.emit('error', asError(error)));
  }

  // The store tells its listeners of a change before the change's call returns, so the event of
  // a change under way here is this client's own.
  private async asOwn<T>(sheetId: string | undefined, change: () => Promise<T>): Promise<T> {
    const mark: OwnChange = { sheetId, seen: false };
    this.ownChanges.push(mark);
    try {
      return await change();
    } finally {
      this.ownChanges.splice(this.ownChanges.indexOf(mark), 1);
    }
  }

  private takeOwnChange(event: SheetEvent): boolean {
    if (event.origin !== 'user') return false;
    const mark = this.ownChanges.find((change) => !change.seen && change.sheetId === event.sheetId);
    if (mark) mark.seen = true;
    return mark !== undefined;
  }

  private async onMutationFailed(error: Error): Promise<void> {
    try {
      await this.refreshOpenSheet();
      await this.refreshFavorites();
    } catch (reloadError) {
      console.error('[musicSheet] reload after a failed change failed:', reloadError);
    }
    this.emit('error', error);
  }

  // One read at a time: a change learned of while one is under way makes it read again.
  private refreshOpenSheet(): Promise<OpenRead> {
    this.openChanges += 1;
    this.openRead ??= this.readOpenSheet();
    return this.openRead;
  }

  private async readOpenSheet(): Promise<OpenRead> {
    let id: string | null = null;
    try {
      for (;;) {
        await this.whenIdle();
        id = this.openSheetId;
        if (id === null) {
          this.openRead = null;
          return { id: '', detail: null };
        }
        const changes = this.openChanges;
        const detail = await this.service.getSheetDetail(id);
        if (this.openSheetId !== id || this.openChanges !== changes) continue;
        this.openRead = null;
        this.store.set(currentMusicListAtom, detail?.musicList ?? []);
        this.store.set(currentSheetLoadingAtom, false);
        return { id, detail };
      }
    } catch (error) {
      this.openRead = null;
      if (this.openSheetId === id) this.store.set(currentSheetLoadingAtom, false);
      throw error;
    }
  }

  private refreshFavorites(): Promise<void> {
    this.favoriteChanges += 1;
    this.favoriteRead ??= this.readFavorites();
    return this.favoriteRead;
  }

  private async readFavorites(): Promise<void> {
    try {
      for (;;) {
        await this.whenIdle();
        const changes = this.favoriteChanges;
        // Only the keys: building the whole favourites list took ~25 ms for 20,000 songs at start-up.
        const keys = await this.service.getSheetMusicKeys(FAVORITE_SHEET_ID);
        if (this.favoriteChanges !== changes) continue;
        this.favoriteRead = null;
        this.setFavoriteKeys(new Set(keys));
        return;
      }
    } catch (error) {
      this.favoriteRead = null;
      throw error;
    }
  }

  // Changes made here show at once; a read under way is then made again.
  private setOpenList(list: SlimMusicItem[]): void {
    this.openChanges += 1;
    this.store.set(currentMusicListAtom, list);
  }

  private changeFavoriteKeys(keys: ReadonlySet<string>): void {
    this.favoriteChanges += 1;
    this.setFavoriteKeys(keys);
  }

  private async changeStarred(change: () => Promise<void>): Promise<void> {
    try {
      await change();
      this.setStarred(await this.service.getStarredSheets());
      this.emit('starredChange');
    } catch (error) {
      this.emit('error', asError(error));
    }
  }

  private setStarred(list: StarredSheet[]): void {
    this.store.set(starredSheetsAtom, list);
    this.store.set(starredKeysAtom, new Set(list.map(musicItemKey)));
  }

  private setFavoriteKeys(keys: ReadonlySet<string>): void {
    if (sameKeys(keys, this.store.get(favoriteKeysAtom))) return;
    this.store.set(favoriteKeysAtom, keys);
    this.emit('favoriteChange');
  }

  private dropFavoriteKeys(keys: ReadonlySet<string>): void {
    const next = new Set(this.store.get(favoriteKeysAtom));
    for (const key of keys) next.delete(key);
    this.changeFavoriteKeys(next);
  }

  private dropFromOpenList(keys: ReadonlySet<string>): void {
    if (this.openSheetId === null) return;
    const list = this.store.get(currentMusicListAtom);
    this.setOpenList(list.filter((item) => !keys.has(musicItemKey(item))));
  }
}

export const musicSheetClient = new MusicSheetClient();

// The store's play-queue operations under the names the play queue uses.
export const playQueueBridge = {
  getAll: () => musicSheetClientService().playQueueGetAll(),
  set: (items: readonly MusicItem[], fromSheetId?: string | null) =>
    musicSheetClientService().playQueueSet(items, fromSheetId),
  add: (items: readonly MusicItem[], index: number) => musicSheetClientService().playQueueAdd(items, index),
  remove: (items: readonly MusicItem[]) => musicSheetClientService().playQueueRemove(items),
  clear: () => musicSheetClientService().playQueueClear(),
};

function musicSheetClientService(): MusicSheetService {
  return serviceProxy<MusicSheetService>(MUSIC_SHEET_KEY);
}

export function useSheetList(): SheetMeta[] {
  return useAtomValue(sheetListAtom);
}

export function useSheetMeta(id: string): SheetMeta | null {
  const list = useAtomValue(sheetListAtom);
  return useMemo(() => list.find((sheet) => sheet.id === id) ?? null, [list, id]);
}

export function useStarredSheets(): StarredSheet[] {
  return useAtomValue(starredSheetsAtom);
}

const NO_SONGS: SlimMusicItem[] = [];

/**
 * The songs of sheet `id` and whether they are loading. A page drawn for a sheet before it asked
 * for its songs (its first render comes before its effects) still finds those of the sheet shown
 * before: it gets none and loading, never the other sheet's songs under its own title.
 */
export function useOpenSheetSongs(id: string): { list: SlimMusicItem[]; loading: boolean } {
  const openId = useAtomValue(currentSheetIdAtom);
  const list = useAtomValue(currentMusicListAtom);
  const loading = useAtomValue(currentSheetLoadingAtom);
  return openId === id ? { list, loading } : { list: NO_SONGS, loading: true };
}

export function useIsFavorite(item: TrackRef | null | undefined): boolean {
  const keys = useAtomValue(favoriteKeysAtom);
  return item ? keys.has(musicItemKey(item)) : false;
}

export function useIsSheetStarred(sheet: TrackRef | null | undefined): boolean {
  const keys = useAtomValue(starredKeysAtom);
  return sheet ? keys.has(musicItemKey(sheet)) : false;
}
