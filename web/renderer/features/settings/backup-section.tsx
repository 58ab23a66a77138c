import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import {
  CANCELLED,
  type BackupResult,
  type ConfirmEmpty,
  type SyncDirection,
  type SyncStatus,
} from '@infra/backup';
import { SHEET_COUNT_LIMIT, SHEET_ITEM_LIMIT } from '@infra/music-sheet';
import {
  SystemUtilClient,
  appConfigClient,
  backupClient,
  useAppConfig,
  usePasswordFile,
  useSyncStatus,
} from '@web/renderer/clients';
import {
  Button,
  Input,
  RadioGroup,
  SecretInput,
  SettingsCard,
  SettingsRow,
  SettingsSelect,
  Toggle,
  useConfigTextField,
} from '@web/renderer/components';
import { closeModal, openModal, showToast } from '@web/renderer/overlays';

type RestoreMode = 'append' | 'overwrite';
type BackupMode = 'file' | 'webdav';

const EXAMPLE_URL = 'https://dav.example.com/remote.php/dav/files/me';

/** A service error code read through its translation; a plain message is shown as it is. */
export function backupErrorText(t: TFunction, error: string | undefined): string {
  const code = error ?? '';
  const key = `settings.backup.${code}`;
  return /^[a-z_]+$/.test(code) && t(key) !== key ? t(key) : code;
}

export function directionText(t: TFunction, direction: SyncDirection | null | undefined): string {
  switch (direction) {
    case 'push':
      return t('settings.backup.webdav_sync_pushed');
    case 'pull':
      return t('settings.backup.webdav_sync_pulled');
    case 'merge':
      return t('settings.backup.webdav_sync_merged');
    default:
      return t('settings.backup.webdav_sync_up_to_date');
  }
}

// Songs past a sheet's cap, and sheets past the cap on their number, are not stored: the user
// hears how many, as after a playlist import.
function tellLeftOut(t: TFunction, result: BackupResult): void {
  if (!result.success) return;
  if (result.sheetsLeftOut)
    showToast(
      t('settings.backup.sheets_left_out', { limit: SHEET_COUNT_LIMIT, count: result.sheetsLeftOut }),
      { type: 'warn' },
    );
  if (result.leftOut)
    showToast(t('settings.backup.songs_left_out', { limit: SHEET_ITEM_LIMIT, count: result.leftOut }), {
      type: 'warn',
    });
}

function pad(value: number): string {
  return String(value).padStart(2, '0');
}

export function syncTimeText(ms: number): string {
  const d = new Date(ms);
  return (
    `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ` +
    `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
  );
}

function syncHint(t: TFunction, status: SyncStatus): string | null {
  if (status.phase === 'syncing') return t('settings.backup.webdav_syncing');
  if (status.phase === 'error')
    return t('settings.backup.webdav_sync_fail', { reason: backupErrorText(t, status.error) });
  if (status.lastSyncAt === null) return null;
  const last = t('settings.backup.webdav_last_sync', {
    time: syncTimeText(status.lastSyncAt),
    detail: directionText(t, status.lastDirection),
  });
  // Said with the sync it belongs to only: the next sync's line replaces it.
  return status.note ? `${last}。${status.note}` : last;
}

function credentialsComplete(): boolean {
  const text = (key: string) => {
    const value = appConfigClient.getConfigByKey(key);
    return typeof value === 'string' ? value : '';
  };
  return (
    text('backup.webdav.url').trim() !== '' &&
    text('backup.webdav.username').trim() !== '' &&
    text('backup.webdav.password') !== ''
  );
}

function ConfigField({
  configKey,
  label,
  placeholder,
}: {
  configKey: string;
  label: string;
  placeholder?: string;
}) {
  const field = useConfigTextField(configKey);
  return (
    <Input
      aria-label={label}
      name={configKey}
      placeholder={placeholder}
      value={field.text}
      onChange={(event) => field.onChange(event.target.value)}
      onFocus={field.onFocus}
      onBlur={field.onBlur}
    />
  );
}

// Fields save when they lose focus, which a click on an action button causes first; the active
// element is blurred here as well so that an action started from the keyboard sees the text too.
// The section's buttons: all small secondary ones, each named for the whole-app tests.
function ActionButton({
  action,
  disabled,
  onClick,
  children,
}: {
  action: string;
  disabled: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <Button variant="secondary" size="sm" disabled={disabled} data-action={action} onClick={onClick}>
      {children}
    </Button>
  );
}

function saveFields(): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement) active.blur();
}

// Once the backup is read: an overwrite with one that holds no song would leave the library empty.
function confirmEmptyRestore(t: TFunction): Promise<boolean> {
  return new Promise((resolve) => {
    openModal('ConfirmModal', {
      title: t('settings.backup.resume_music_sheet'),
      message: t('settings.backup.empty_backup_confirm'),
      confirmDanger: true,
      onConfirm: () => resolve(true),
      onCancel: () => resolve(false),
    });
  });
}

// An overwrite asks first; its confirmation starts the restore on its own, after the dialog.
function restoreFlow(
  t: TFunction,
  mode: RestoreMode,
  guarded: (action: () => Promise<void>) => Promise<void>,
  restore: (confirmEmpty: ConfirmEmpty) => Promise<BackupResult>,
): Promise<void> {
  const run = async () => {
    openModal('BackupProgressModal', { action: 'restore' });
    const result = await restore(() => confirmEmptyRestore(t));
    closeModal('BackupProgressModal');
    tellLeftOut(t, result);
    if (result.success) showToast(t('settings.backup.resume_success'));
    else if (result.error === CANCELLED) showToast(t('settings.backup.resume_cancelled'));
    else
      showToast(t('settings.backup.resume_fail', { reason: backupErrorText(t, result.error) }), {
        type: 'warn',
      });
  };
  if (mode !== 'overwrite') return run();
  openModal('ConfirmModal', {
    title: t('settings.backup.resume_music_sheet'),
    message: t('settings.backup.overwrite_confirm'),
    confirmDanger: true,
    onConfirm: () => {
      void guarded(run);
    },
  });
  return Promise.resolve();
}

export function BackupSettingsSection() {
  const { t } = useTranslation();
  const [resumeBehavior, setResumeBehavior] = useAppConfig<unknown>('backup.resumeBehavior');
  const [autoSync, setAutoSync] = useAppConfig<unknown>('backup.webdav.autoSync');
  const [url] = useAppConfig<unknown>('backup.webdav.url');
  const [storedPassword] = useAppConfig<unknown>('backup.webdav.password');
  const passwordFile = usePasswordFile(storedPassword);
  const [backupMode, setBackupMode] = useState<BackupMode>(() =>
    autoSync === true || (typeof url === 'string' && url !== '') ? 'webdav' : 'file',
  );
  const [busy, setBusy] = useState(false);
  const status = useSyncStatus();
  const mode: RestoreMode = resumeBehavior === 'overwrite' ? 'overwrite' : 'append';
  const fileFilter = [{ name: t('settings.backup.ulvo_player_backup_file'), extensions: ['json'] }];

  const guarded = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };

  const backupFileResult = (result: BackupResult, translate: boolean) => {
    if (result.success) showToast(t('settings.backup.backup_success'));
    else
      showToast(
        t('settings.backup.backup_fail', {
          reason: translate ? backupErrorText(t, result.error) : (result.error ?? ''),
        }),
        { type: 'warn' },
      );
  };

  const backupToFile = () =>
    guarded(async () => {
      const choice = await SystemUtilClient.showSaveDialog({
        title: t('settings.backup.backup_music_sheet'),
        defaultPath: backupClient.defaultFileName(),
        filters: fileFilter,
      });
      if (choice.canceled || !choice.filePath) return;
      backupFileResult(await backupClient.backupToFile(choice.filePath), false);
    });

  const restoreFromFile = () =>
    guarded(async () => {
      const choice = await SystemUtilClient.showOpenDialog({
        title: t('settings.backup.backup_music_sheet'),
        filters: fileFilter,
        properties: ['openFile'],
      });
      const path = choice.filePaths[0];
      if (choice.canceled || !path) return;
      await restoreFlow(t, mode, guarded, (confirmEmpty) =>
        backupClient.restoreFromFile(path, mode, confirmEmpty),
      );
    });

  const syncNow = async () => {
    const result = await backupClient.syncWebDAV();
    tellLeftOut(t, result);
    if (result.success)
      showToast(directionText(t, result.direction), {
        ...(result.note ? { description: result.note, type: 'warn' as const } : {}),
      });
    else
      showToast(t('settings.backup.webdav_sync_fail', { reason: backupErrorText(t, result.error) }), {
        type: 'warn',
      });
  };

  const webdav = (action: () => Promise<void>) => () => {
    saveFields();
    return guarded(action);
  };

  const testConnection = webdav(async () => {
    const result = await backupClient.testWebDAV();
    if (result.success) showToast(t('settings.backup.webdav_connect_success'));
    else
      showToast(t('settings.backup.webdav_connect_fail'), {
        type: 'warn',
        description: backupErrorText(t, result.error),
      });
  });

  const switchAutoSync = (on: boolean) => {
    saveFields();
    if (!on) {
      setAutoSync(false);
      return;
    }
    if (!credentialsComplete()) {
      showToast(
        t('settings.backup.webdav_sync_fail', { reason: t('settings.backup.webdav_data_not_complete') }),
        { type: 'warn' },
      );
      return;
    }
    setAutoSync(true);
    void guarded(syncNow);
  };

  const syncing = status.phase === 'syncing';
  const hint = syncHint(t, status);

  return (
    <SettingsCard
      title={t('settings.section_name.backup')}
      subtitle={t('settings.backup.backup_by_file')}
      section="backup"
    >
      <SettingsRow
        name="backup.resumeBehavior"
        label={t('settings.backup.resume_mode_label')}
        description={t('settings.backup.resume_mode_desc')}
      >
        <SettingsSelect<RestoreMode>
          label={t('settings.backup.resume_mode_label')}
          value={mode}
          options={[
            { value: 'append', label: t('settings.backup.resume_mode_append') },
            { value: 'overwrite', label: t('settings.backup.resume_mode_overwrite') },
          ]}
          onChange={setResumeBehavior}
        />
      </SettingsRow>
      <SettingsRow
        name="backup.mode"
        label={t('settings.backup.backup_mode_label')}
        description={t('settings.backup.backup_mode_desc')}
      >
        <RadioGroup<BackupMode>
          label={t('settings.backup.backup_mode_label')}
          value={backupMode}
          options={[
            { value: 'file', label: t('settings.backup.backup_by_file') },
            { value: 'webdav', label: t('settings.backup.backup_by_webdav') },
          ]}
          onChange={setBackupMode}
        />
      </SettingsRow>
      {backupMode === 'file' ? (
        <div className="p-setting__action-row" data-backup-mode="file">
          <ActionButton action="backup-file" disabled={busy} onClick={backupToFile}>
            {t('settings.backup.backup_to')}
          </ActionButton>
          <ActionButton action="restore-file" disabled={busy} onClick={restoreFromFile}>
            {t('settings.backup.resume_music_sheet')}
          </ActionButton>
        </div>
      ) : (
        <>
          <SettingsRow
            name="backup.webdav.url"
            label={t('settings.backup.webdav_server_url')}
            description={EXAMPLE_URL}
          >
            <ConfigField
              configKey="backup.webdav.url"
              label={t('settings.backup.webdav_server_url')}
              placeholder={EXAMPLE_URL}
            />
          </SettingsRow>
          <SettingsRow name="backup.webdav.username" label={t('settings.backup.username')}>
            <ConfigField configKey="backup.webdav.username" label={t('settings.backup.username')} />
          </SettingsRow>
          <SettingsRow name="backup.webdav.password" label={t('settings.backup.password')}>
            <SecretInput configKey="backup.webdav.password" label={t('settings.backup.password')} />
          </SettingsRow>
          <SettingsRow
            name="backup.webdav.autoSync"
            label={t('settings.backup.webdav_auto_sync_label')}
            description={t('settings.backup.webdav_auto_sync_desc')}
          >
            <Toggle
              label={t('settings.backup.webdav_auto_sync_label')}
              on={autoSync === true}
              disabled={busy}
              onChange={switchAutoSync}
            />
          </SettingsRow>
          <div className="p-setting__action-row" data-backup-mode="webdav">
            <ActionButton action="webdav-test" disabled={busy} onClick={testConnection}>
              {t('settings.backup.test_connection')}
            </ActionButton>
            <ActionButton action="webdav-sync" disabled={busy || syncing} onClick={webdav(syncNow)}>
              {t('settings.backup.webdav_sync_now')}
            </ActionButton>
            {syncing && (
              // A sync held by a slow server ends here, whoever started it, so the next one can run.
              <ActionButton action="webdav-sync-stop" disabled={false} onClick={backupClient.cancelSync}>
                {t('settings.backup.webdav_sync_stop')}
              </ActionButton>
            )}
            <ActionButton
              action="webdav-backup"
              disabled={busy}
              onClick={webdav(async () => backupFileResult(await backupClient.backupToWebDAV(), true))}
            >
              {t('settings.backup.backup_to')}
            </ActionButton>
            <ActionButton
              action="webdav-restore"
              disabled={busy}
              onClick={webdav(() =>
                restoreFlow(t, mode, guarded, (confirmEmpty) =>
                  backupClient.restoreFromWebDAV(mode, confirmEmpty),
                ),
              )}
            >
              {t('settings.backup.resume_music_sheet')}
            </ActionButton>
          </div>
          {passwordFile !== null && (
            // Below the buttons: a line that appears above them would move them under the pointer.
            <p className="p-setting__hint" data-password-file>
              {t('settings.backup.password_in_file', { path: passwordFile })}
            </p>
          )}
          {hint !== null && (
            <p className="p-setting__hint" data-sync-phase={status.phase}>
              {hint}
            </p>
          )}
        </>
      )}
    </SettingsCard>
  );
}
