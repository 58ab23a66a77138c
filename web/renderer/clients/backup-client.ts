import { useEffect, useState } from 'react';
import { BACKUP_KEY, type BackupService, type ConfirmEmpty, type SyncStatus } from '@infra/backup';
import { getService, invoke } from '@infra/index';

function service(): BackupService {
  const found = getService<BackupService>(BACKUP_KEY);
  if (!found) throw new Error(`service ${BACKUP_KEY} is not installed`);
  return found;
}

// The main window's backup operations, passed through to "@infra/backup" unchanged.
export const backupClient = {
  backupToFile: (path: string) => service().backupToFile(path),
  restoreFromFile: (path: string, mode: 'append' | 'overwrite', confirmEmpty?: ConfirmEmpty) =>
    service().restoreFromFile(path, mode, confirmEmpty),
  backupToWebDAV: () => service().backupToWebDAV(),
  restoreFromWebDAV: (mode: 'append' | 'overwrite', confirmEmpty?: ConfirmEmpty) =>
    service().restoreFromWebDAV(mode, confirmEmpty),
  testWebDAV: () => service().testWebDAV(),
  syncWebDAV: () => service().syncWebDAV(),
  cancelSync: () => service().cancelSync(),
  cancelRestore: () => service().cancelRestore(),
  getSyncStatus: () => service().getSyncStatus(),
  onSyncStatus: (listener: (status: SyncStatus) => void) => service().onSyncStatus(listener),
  onProgress: (listener: Parameters<BackupService['onProgress']>[0]) => service().onProgress(listener),
  initAutoSync: () => service().initAutoSync(),
  defaultFileName: () => service().defaultFileName(),
  /** The clear-text file that holds the passwords when the desktop has no keyring, else null. */
  passwordFile: async (): Promise<string | null> => {
    const answer = await invoke<{ file?: unknown } | null>('app_config_secret_storage');
    return typeof answer?.file === 'string' ? answer.file : null;
  },
};

export type BackupClient = typeof backupClient;

/** The passwords' clear-text file, asked again whenever `stored` (the stored password) changes. */
export function usePasswordFile(stored: unknown): string | null {
  const [file, setFile] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    backupClient
      .passwordFile()
      .then((found) => live && setFile(found))
      .catch(() => live && setFile(null));
    return () => {
      live = false;
    };
  }, [stored]);
  return file;
}

/** The sync status as it changes. */
export function useSyncStatus(): SyncStatus {
  const [status, setStatus] = useState<SyncStatus>(() => backupClient.getSyncStatus());
  useEffect(() => backupClient.onSyncStatus(setStatus), []);
  return status;
}
