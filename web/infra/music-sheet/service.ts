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

  return {
    getAllSheets: () => store.getAllSheets(),
    getSheetDetail: (sheetId: string) => store.getSheetDetail(sheetId),
    getSheetMusicKeys: (sheetId: string) => store.getSheetMusicKeys(sheetId),
    createSheet: (...args: Parameters<MusicSheetStore['createSheet']>) => store.createSheet(...args),
    deleteSheet: (sheetId: string) => store.deleteSheet(sheetId),
    updateSheet: (...args: Parameters<MusicSheetStore['updateSheet']>) => store.updateSheet(...args),
    clearSheet: (sheetId: string) => store.clearSheet(sheetId),
    addMusic: (sheetId: string, items: readonly unknown[]) => store.addMusic(sheetId, items),
    removeMusic: (sheetId: string, items: readonly unknown[]) => store.removeMusic(sheetId, items),
    removeFromAllSheets: (items: readonly unknown[]) => store.removeFromAllSheets(items),
    updateMusicOrder: (sheetId: string, items: readonly unknown[]) => store.updateMusicOrder(sheetId, items),
    getRawMusicItem: (platform: string, id: string | number) => store.getRawMusicItem(platform, id),
    getRawMusicItems: (items: readonly unknown[]) => store.getRawMusicItems(items),
    getStarredSheets: () => store.getStarredSheets(),
    starSheet: (...args: Parameters<MusicSheetStore['starSheet']>) => store.starSheet(...args),
    unstarSheet: (platform: string, id: string | number) => store.unstarSheet(platform, id),
    setStarredOrder: (items: readonly unknown[]) => store.setStarredOrder(items),
    playQueueGetAll: () => playQueueGetAll(store),
    playQueueSet: (items: readonly unknown[], fromSheetId?: string | null) =>
      playQueueSet(store, items, fromSheetId),
    playQueueAdd: (items: readonly unknown[], index: number) => playQueueAdd(store, items, index),
    playQueueRemove: (items: readonly unknown[]) => playQueueRemove(store, items),
    playQueueClear: () => playQueueClear(store),
    onMusicSheetEvent: (...args: Parameters<MusicSheetStore['onMusicSheetEvent']>) =>
      store.onMusicSheetEvent(...args),

    addMusicToDownloaded: (...args: Parameters<MusicSheetStore['addMusicToDownloaded']>) =>
      store.addMusicToDownloaded(...args),
    removeFromDownloaded: (platform: string, id: string | number) => store.removeFromDownloaded(platform, id),
    getExportableSheets: () => getExportableSheets(store),
    getSheetMusicRaw: (sheetId: string) => getSheetMusicRaw(store, sheetId),
    importSheets: (sheets: readonly unknown[], mode: ImportMode, onProgress?: ImportProgress) =>
      importSheets(store, sheets, mode, onProgress),
    applySyncedSheets: (sheets: readonly unknown[]) => applySyncedSheets(store, sheets),
    onUserSheetsMutated: (listener: () => void) => store.onUserSheetsMutated(listener),
    flush: () => store.flush(),
    migrateLegacyRadioFavorites(): Promise<void> {
      if (!handoff) {
        handoff = moveLegacyRadioFavorites(store);
        handoff.catch(() => {
          handoff = null;
        });
      }
      return handoff;
    },
  };
}

export type MusicSheetService = ReturnType<typeof createMusicSheetService>;
