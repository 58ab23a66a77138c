import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  markLegacyMigrationDone,
  type LegacyDetectResult,
  type LegacyMigrationResult,
} from '@infra/legacy-migration';
import { Button } from '@web/renderer/components';
import { Modal, showToast, type ModalViewProps } from '@web/renderer/overlays';
import { migrateIntoCurrentStores } from './import-target';
import './legacy-migration.css';

export interface LegacyMigrationModalProps {
  detectResult: LegacyDetectResult;
  /** The import itself; the stores of this window unless a caller supplies another. */
  migrate?: () => Promise<LegacyMigrationResult>;
}

export function LegacyMigrationModal({
  close,
  detectResult,
  migrate = migrateIntoCurrentStores,
}: LegacyMigrationModalProps & ModalViewProps) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);

  const skip = () => {
    if (busy) return;
    markLegacyMigrationDone();
    close();
  };

  const startImport = async () => {
    setBusy(true);
    const result = await migrate().catch((error: unknown): LegacyMigrationResult => ({
      success: false,
      sheetsImported: 0,
      songsImported: 0,
      error: error instanceof Error ? error.message : String(error),
    }));
    // Only a complete import ends the question: after a failure the next start offers it again.
    if (result.success) {
      markLegacyMigrationDone();
      showToast(t('migration.success', { sheets: result.sheetsImported, songs: result.songsImported }));
    } else {
      showToast(t('migration.fail', { reason: result.error }), { type: 'warn' });
    }
    close();
  };

  return (
    <Modal
      open
      size="sm"
      title={t('migration.title')}
      onClose={skip}
      closable={!busy}
      closeOnBackdrop={!busy}
      closeOnEscape={!busy}
      className="legacy-migration"
      footer={
        busy ? undefined : (
          <>
            <Button variant="secondary" onClick={skip} data-migration="skip">
              {t('migration.skip')}
            </Button>
            <Button variant="primary" onClick={startImport} data-migration="import">
              {t('migration.import')}
            </Button>
          </>
        )
      }
    >
      {busy ? (
        <div className="legacy-migration__busy" role="status">
          <div className="legacy-migration__progress" aria-hidden="true">
            <div className="legacy-migration__progress-bar" />
          </div>
          <p className="legacy-migration__text">{t('migration.migrating')}</p>
        </div>
      ) : (
        <>
          <p className="legacy-migration__text">
            {t('migration.detected', { sheets: detectResult.sheetCount, songs: detectResult.songCount })}
          </p>
          <p className="legacy-migration__hint">{t('migration.hint')}</p>
        </>
      )}
    </Modal>
  );
}
