import { applySyncedSheets, getExportableSheets, getSheetMusicRaw, importSheets } from './imports';
import { moveLegacyRadioFavorites } from './radio-handoff';
import { MusicSheetStore, type MusicSheetStoreOptions } from './store';
import { playQueueAdd, playQueueClear, playQueueGetAll, playQueueRemove, playQueueSet } from './stored-queue';
import type { ImportMode, ImportProgress } from './types';

export const MUSIC_SHEET_KEY = '@infra/music-sheet';

// The registered operations, and the ones the library services of this window call directly.
export function createMusicSheetService(options: MusicSheetStoreOptions = {}) {
  const store = new MusicSheetStore(options);
  let handoff: Promise<void> | null = null;

  // Every operation waits for the ones called before it (see MusicSheetStore.exclusive).
  const run =
    <A extends unknown[], R>(operation: (...args: A) => Promise<R>) =>
    (...args: A): Promise<R> =>
      store.exclusive(() => operation(...args));

  return {
    getAllSheets: run(() => store.getAllSheets()),
    getSheetDetail: run((sheetId: string) => store.getSheetDetail(sheetId)),
    getSheetMusicKeys: run((sheetId: string) => store.getSheetMusicKeys(sheetId)),
    createSheet: run((...args: Parameters<MusicSheetStore['createSheet']>) => store.createSheet(...args)),
    deleteSheet: run((sheetId: string) => store.deleteSheet(sheetId)),
    updateSheet: run((...args: Parameters<MusicSheetStore['updateSheet']>) => store.updateSheet(...args)),
    clearSheet: run((sheetId: string) => store.clearSheet(sheetId)),
    addMusic: run((sheetId: string, items: readonly unknown[]) => store.addMusic(sheetId, items)),
    removeMusic: run((sheetId: string, items: readonly unknown[]) => store.removeMusic(sheetId, items)),
    removeFromAllSheets: run((items: readonly unknown[]) => store.removeFromAllSheets(items)),
    updateMusicOrder: run((sheetId: string, items: readonly unknown[]) =>
      store.updateMusicOrder(sheetId, items),
    ),
    getRawMusicItem: run((platform: string, id: string | number) => store.getRawMusicItem(platform, id)),
    getRawMusicItems: run((items: readonly unknown[]) => store.getRawMusicItems(items)),
    getStarredSheets: run(() => store.getStarredSheets()),
    starSheet: run((...args: Parameters<MusicSheetStore['starSheet']>) => store.starSheet(...args)),
    unstarSheet: run((platform: string, id: string | number) => store.unstarSheet(platform, id)),
    setStarredOrder: run((items: readonly unknown[]) => store.setStarredOrder(items)),
    playQueueGetAll: run(() => playQueueGetAll(store)),
    playQueueSet: run((items: readonly unknown[], fromSheetId?: string | null) =>
      playQueueSet(store, items, fromSheetId),
    ),
    playQueueAdd: run((items: readonly unknown[], index: number) => playQueueAdd(store, items, index)),
    playQueueRemove: run((items: readonly unknown[]) => playQueueRemove(store, items)),
    playQueueClear: run(() => playQueueClear(store)),
    onMusicSheetEvent: (...args: Parameters<MusicSheetStore['onMusicSheetEvent']>) =>
      store.onMusicSheetEvent(...args),

    addMusicToDownloaded: run((...args: Parameters<MusicSheetStore['addMusicToDownloaded']>) =>
      store.addMusicToDownloaded(...args),
    ),
    removeFromDownloaded: run((platform: string, id: string | number) =>
      store.removeFromDownloaded(platform, id),
    ),
    getExportableSheets: run(() => getExportableSheets(store)),
    getSheetMusicRaw: run((sheetId: string) => getSheetMusicRaw(store, sheetId)),
    importSheets: run(
      (sheets: readonly unknown[], mode: ImportMode, onProgress?: ImportProgress, signal?: AbortSignal) =>
        importSheets(store, sheets, mode, onProgress, signal),
    ),
    applySyncedSheets: run((sheets: readonly unknown[]) => applySyncedSheets(store, sheets)),
    getSyncMark: run(() => store.getSyncMark()),
    setSyncMark: run((mark: string) => store.setSyncMark(mark)),
    onUserSheetsMutated: (listener: () => void) => store.onUserSheetsMutated(listener),
    // Not an operation of its own: it waits for all of them, this one included.
    flush: () => store.flush(),
    migrateLegacyRadioFavorites(): Promise<void> {
      if (!handoff) {
        handoff = store.exclusive(() => moveLegacyRadioFavorites(store));
        handoff.catch(() => {
          handoff = null;
        });
      }
      return handoff;
    },
  };
}

export type MusicSheetService = ReturnType<typeof createMusicSheetService>;
