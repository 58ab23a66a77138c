import { detectLegacyData, isLegacyMigrationDone, markLegacyMigrationDone } from '@infra/legacy-migration';
import { openModal } from '@web/renderer/overlays';

export const LEGACY_MIGRATION_MODAL = 'LegacyMigrationModal';

/** Start-up step of the main window: asks once whether the older version's data should come over. */
export async function offerLegacyMigration(): Promise<void> {
  if (isLegacyMigrationDone()) return;
  try {
    const found = await detectLegacyData();
    if (found) openModal(LEGACY_MIGRATION_MODAL, { detectResult: found });
    else markLegacyMigrationDone();
  } catch (error) {
    console.error('[LegacyMigration] Detection failed:', error);
  }
}
