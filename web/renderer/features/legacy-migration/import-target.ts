import {
  migrateLegacyData,
  type LegacyImportTarget,
  type LegacyMigrationResult,
  type LegacyMusicItem,
  type LegacySheet,
  type LegacyStarredSheet,
} from '@infra/legacy-migration';
import { serviceProxy } from '@infra/index';
import { MUSIC_SHEET_KEY, type MusicSheetService } from '@infra/music-sheet';
import { replaceRecentlyPlayed } from '@infra/recently-played';
import { musicSheetClient, playQueueBridge } from '@web/renderer/clients';

/** The part of the music sheet store the import writes into. */
export interface SheetImportPort {
  importSheets(sheets: LegacySheet[], mode: 'append'): Promise<unknown>;
  starSheet(sheet: LegacyStarredSheet): Promise<unknown>;
  setPlayQueue(items: LegacyMusicItem[]): Promise<unknown>;
  /** Resolves whether the store's file holds every change. */
  flush(): Promise<boolean>;
}

export function createImportTarget(sheets: SheetImportPort): LegacyImportTarget {
  return {
    importSheets: async (list) => {
      await sheets.importSheets(list, 'append');
    },
    starSheet: async (sheet) => {
      await sheets.starSheet(sheet);
    },
    replacePlayQueue: async (items) => {
      await sheets.setPlayQueue(items);
    },
    replaceRecentlyPlayed,
    persist: async () => {
      if (!(await sheets.flush())) throw new Error('歌单文件保存失败');
    },
  };
}

function currentSheetStore(): SheetImportPort {
  const service = serviceProxy<MusicSheetService>(MUSIC_SHEET_KEY);
  return {
    importSheets: (sheets, mode) => service.importSheets(sheets, mode),
    // Through the client, so that the starred list on screen follows.
    starSheet: (sheet) => musicSheetClient.starMusicSheet(sheet),
    setPlayQueue: (items) => playQueueBridge.set(items),
    flush: () => service.flush(),
  };
}

export function migrateIntoCurrentStores(): Promise<LegacyMigrationResult> {
  return migrateLegacyData(createImportTarget(currentSheetStore()));
}
