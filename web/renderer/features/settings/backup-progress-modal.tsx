import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { RestoreProgress } from '@infra/backup';
import { backupClient } from '@web/renderer/clients';
import { ProgressBar } from '@web/renderer/components';
import { Modal, closeModal, type ModalViewProps } from '@web/renderer/overlays';

export interface BackupProgressModalProps {
  action: 'backup' | 'restore';
}

export function progressText(progress: RestoreProgress): string {
  const counts = `${progress.current} / ${progress.total}`;
  return progress.sheetTitle ? `${counts} — ${progress.sheetTitle}` : counts;
}

function cancelRestore(): void {
  backupClient.cancelRestore();
  closeModal('BackupProgressModal');
}

/**
 * Follows a restore sheet by sheet. Until the restore is through the user may close it, which
 * ends the restore with nothing changed: a slow server or a long backup need not be waited out.
 */
export function BackupProgressModal({ action }: BackupProgressModalProps & ModalViewProps) {
  const { t } = useTranslation();
  const [progress, setProgress] = useState<RestoreProgress | null>(null);
  useEffect(() => backupClient.onProgress(setProgress), []);
  const percent = progress && progress.total > 0 ? (progress.current / progress.total) * 100 : 0;
  const closable = action === 'restore';
  return (
    <Modal
      open
      size="sm"
      closable={closable}
      closeOnBackdrop={false}
      closeOnEscape={closable}
      onClose={closable ? cancelRestore : undefined}
      className="backup-progress"
      title={t(
        action === 'backup' ? 'settings.backup.backup_music_sheet' : 'settings.backup.resume_music_sheet',
      )}
    >
      <ProgressBar value={percent} variant="thick" aria-label={t('settings.backup.resume_music_sheet')} />
      <p className="backup-progress__text">{progress ? progressText(progress) : t('common.loading')}</p>
    </Modal>
  );
}
