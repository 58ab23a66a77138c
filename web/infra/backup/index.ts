export { BACKUP_KEY, BackupService, NOT_COMPLETE, NOT_EXIST } from './service';
export { CANCELLED } from './cancellation';
export type {
  BackupDeps,
  BackupResult,
  ConfirmEmpty,
  RestoreProgress,
  SyncPhase,
  SyncStatus,
} from './service';
export type { SyncDirection } from './sync-state';
export { createBackupService } from './create';
export { backupFileName, readBackup, UNSUPPORTED_FORMAT, WEBDAV_BACKUP_PATH } from './format';
