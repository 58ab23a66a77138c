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
    const list = await this.service.getAllSheets();
    this.store.set(sheetListAtom, list);
    return list;
  }

  async addSheet(title: string): Promise<SheetMeta> {
    const sheet = await this.service.createSheet({ title });
    await this.getAllSheets();
    return sheet;
  }

  async removeSheet(id: string): Promise<void> {
    await this.service.deleteSheet(id);
    await this.getAllSheets();
  }

  async updateSheet(id: string, patch: Omit<SheetPatch, 'id'>): Promise<void> {
    await this.service.updateSheet({ ...patch, id });
    await this.getAllSheets();
  }

  clearSheet(id: string): void {
    if (this.openSheetId === id) this.store.set(currentMusicListAtom, []);
    if (id === FAVORITE_SHEET_ID) this.setFavoriteKeys(new Set());
    this.mutations.enqueue(() => this.service.clearSheet(id));
  }

  addMusicToSheet(items: readonly MusicItem[] | PackedSongs, sheetId: string): void {
    if (items instanceof PackedSongs) this.addPackedMusic(items, sheetId);
    else this.addItems(items, sheetId, 0);
  }

  private addItems(items: readonly MusicItem[], sheetId: string, leftOut: number): void {
    const kept = this.showAdded(items, sheetId);
    if (kept.length === 0) return;
    this.mutations.enqueue(async () => {
      const result = await this.service.addMusic(sheetId, kept);
      const left = (result?.truncated ?? 0) + leftOut;
      if (left > 0) await this.onAddTruncated(sheetId, left);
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
      this.store.set(currentMusicListAtom, [...fresh, ...list]);
    }
    if (sheetId === FAVORITE_SHEET_ID) {
      this.setFavoriteKeys(new Set([...this.store.get(favoriteKeysAtom), ...kept.map(musicItemKey)]));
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
      if (this.openSheetId === sheetId) await this.reloadOpenSheet();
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
    this.mutations.enqueue(() => this.service.removeMusic(sheetId, items));
  }

  removeMusicFromFavorite(items: readonly TrackRef[]): void {
    this.removeMusicFromSheet(items, FAVORITE_SHEET_ID);
  }

  removeFromAllSheets(items: readonly TrackRef[]): void {
    const keys = new Set(items.map(musicItemKey));
    this.dropFromOpenList(keys);
    this.dropFavoriteKeys(keys);
    this.mutations.enqueue(() => this.service.removeFromAllSheets(items));
  }

  updateMusicOrder(sheetId: string, list: readonly MusicItem[]): void {
    if (this.openSheetId === sheetId) this.store.set(currentMusicListAtom, list.map(slimMusicItem));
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
    try {
      const detail = await this.service.getSheetDetail(id);
      if (this.openSheetId !== id) return null;
      this.store.set(currentMusicListAtom, detail?.musicList ?? []);
      return detail;
    } finally {
      if (this.openSheetId === id) this.store.set(currentSheetLoadingAtom, false);
    }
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

  private async runSetup(): Promise<void> {
    const [sheets, starred] = await Promise.all([
      this.service.getAllSheets(),
      this.service.getStarredSheets(),
    ]);
    this.store.set(sheetListAtom, sheets);
    this.setStarred(starred);
    await this.refreshFavorites();
    this.service.onMusicSheetEvent((event) => void this.onSheetEvent(event));
  }

  private async onSheetEvent(event: SheetEvent): Promise<void> {
    try {
      await this.getAllSheets();
      if (event.origin !== 'internal') return;
      if (this.openSheetId !== null && (event.sheetId === undefined || event.sheetId === this.openSheetId)) {
        await this.reloadOpenSheet();
      }
      if (event.sheetId === undefined || event.sheetId === FAVORITE_SHEET_ID) await this.refreshFavorites();
    } catch (error) {
      this.emit('error', asError(error));
    }
  }

  private async onMutationFailed(error: Error): Promise<void> {
    try {
      await this.reloadOpenSheet();
      await this.refreshFavorites();
    } catch (reloadError) {
      console.error('[musicSheet] reload after a failed change failed:', reloadError);
    }
    this.emit('error', error);
  }

  private async reloadOpenSheet(): Promise<void> {
    const id = this.openSheetId;
    if (id === null) return;
    const detail = await this.service.getSheetDetail(id);
    if (this.openSheetId === id) this.store.set(currentMusicListAtom, detail?.musicList ?? []);
  }

  private async refreshFavorites(): Promise<void> {
    // Only the keys: building the whole favourites list took ~25 ms for 20,000 songs at start-up.
    this.setFavoriteKeys(new Set(await this.service.getSheetMusicKeys(FAVORITE_SHEET_ID)));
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
    this.setFavoriteKeys(next);
  }

  private dropFromOpenList(keys: ReadonlySet<string>): void {
    if (this.openSheetId === null) return;
    const list = this.store.get(currentMusicListAtom);
    this.store.set(
      currentMusicListAtom,
      list.filter((item) => !keys.has(musicItemKey(item))),
    );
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
