export {
  LEGACY_MIGRATION_FLAG,
  detectLegacyData,
  migrateLegacyData,
  isLegacyMigrationDone,
  markLegacyMigrationDone,
} from './migration';
export type {
  LegacyDetectResult,
  LegacyImportTarget,
  LegacyMigrationResult,
  LegacyMusicItem,
  LegacySheet,
  LegacyStarredSheet,
} from './migration';
