import {
  migrateLegacyData,
  type LegacyImportTarget,
  type LegacyMigrationResult,
  type LegacyMusicItem,
  type LegacySheet,
  type LegacyStarredSheet,
} from '@infra/legacy-migration';
import { replaceRecentlyPlayed } from '@infra/recently-played';
import { getService } from '@infra/index';

/** The part of the music sheet store the import writes into. */
export interface SheetImportPort {
  importSheets(sheets: LegacySheet[], mode: 'append'): Promise<unknown>;
  starSheet(sheet: LegacyStarredSheet): Promise<unknown>;
  playQueueSet(items: LegacyMusicItem[]): Promise<unknown>;
  /** Resolves once the store's file holds every change; rejects when it could not be written. */
  save(): Promise<void>;
}

const SHEET_SERVICE = '@infra/music-sheet';

export function createImportTarget(sheets: SheetImportPort): LegacyImportTarget {
  return {
    importSheets: async (list) => {
      await sheets.importSheets(list, 'append');
    },
    starSheet: async (sheet) => {
      await sheets.starSheet(sheet);
    },
    replacePlayQueue: async (items) => {
      await sheets.playQueueSet(items);
    },
    replaceRecentlyPlayed,
    persist: () => sheets.save(),
  };
}

export function migrateIntoCurrentStores(): Promise<LegacyMigrationResult> {
  const sheets = getService<SheetImportPort>(SHEET_SERVICE);
  if (!sheets)
    return Promise.resolve({
      success: false,
      sheetsImported: 0,
      songsImported: 0,
      error: `${SHEET_SERVICE} 未就绪`,
    });
  return migrateLegacyData(createImportTarget(sheets));
}
