import { LegacyMigrationModal } from './legacy-migration-modal';

export { LegacyMigrationModal, type LegacyMigrationModalProps } from './legacy-migration-modal';
export { offerLegacyMigration, LEGACY_MIGRATION_MODAL } from './start-up';
export { createImportTarget, migrateIntoCurrentStores, type SheetImportPort } from './import-target';

export const legacyMigrationModals = { LegacyMigrationModal };
