import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SyncStatus } from '@infra/backup';
import { SystemUtilClient, appConfigClient, backupClient } from '@web/renderer/clients';
import { modalStackAtom, toastsAtom } from '@web/renderer/overlays';
import { BackupSettingsSection } from './backup-section';
import { appTestI18n } from '@web/renderer/test-i18n';

const i18n = appTestI18n;

const idle: SyncStatus = { phase: 'idle', lastSyncAt: null, lastDirection: null };

function showSection(config: Record<string, unknown>, status: SyncStatus = idle) {
  vi.spyOn(appConfigClient, 'getConfigByKey').mockImplementation(((key: string) => config[key]) as never);
  const setConfig = vi.spyOn(appConfigClient, 'setConfig').mockImplementation(() => {});
  vi.spyOn(backupClient, 'getSyncStatus').mockReturnValue(status);
  vi.spyOn(backupClient, 'onSyncStatus').mockReturnValue(() => {});
  render(
    <I18nextProvider i18n={i18n}>
      <BackupSettingsSection />
    </I18nextProvider>,
  );
  return setConfig;
}

const store = getDefaultStore();
const toastTitles = () => store.get(toastsAtom).map((toast) => toast.title);

afterEach(() => {
  cleanup();
  store.set(modalStackAtom, []);
  store.set(toastsAtom, []);
  vi.restoreAllMocks();
});

describe('backup settings', () => {
  it('asks before an overwriting restore and restores only once confirmed', async () => {
    vi.spyOn(SystemUtilClient, 'showOpenDialog').mockResolvedValue({
      canceled: false,
      filePaths: ['/b.json'],
    });
    const restore = vi
      .spyOn(backupClient, 'restoreFromFile')
      .mockResolvedValue({ success: true, sheetsCount: 1, songsCount: 2 });
    showSection({ 'backup.resumeBehavior': 'overwrite' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '恢复歌单' })));
    expect(restore).not.toHaveBeenCalled();
    const [confirm] = store.get(modalStackAtom);
    expect(confirm?.name).toBe('ConfirmModal');
    await act(async () => (confirm?.props.onConfirm as () => void)());
    expect(restore).toHaveBeenCalledWith('/b.json', 'overwrite', expect.any(Function));
    expect(toastTitles()).toContain('恢复成功~');
  });

  it('asks again once the backup turns out to hold no song, and a no ends the restore', async () => {
    vi.spyOn(SystemUtilClient, 'showOpenDialog').mockResolvedValue({
      canceled: false,
      filePaths: ['/empty.json'],
    });
    let answered: boolean | undefined;
    vi.spyOn(backupClient, 'restoreFromFile').mockImplementation(async (_path, _mode, confirmEmpty) => {
      await new Promise((resolve) => setTimeout(resolve, 0)); // the backup is read
      answered = await confirmEmpty?.();
      return answered
        ? { success: true, sheetsCount: 0, songsCount: 0 }
        : { success: false, error: 'cancelled' };
    });
    showSection({ 'backup.resumeBehavior': 'overwrite' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '恢复歌单' })));
    // Confirmed, the first question closes as its dialog does.
    await act(async () => {
      const [first] = store.get(modalStackAtom);
      (first?.props.onConfirm as () => void)();
      store.set(
        modalStackAtom,
        store.get(modalStackAtom).filter((modal) => modal !== first),
      );
    });
    const asked = await waitFor(() => {
      const found = store
        .get(modalStackAtom)
        .find((modal) => String(modal.props.message).includes('没有任何歌曲'));
      if (!found) throw new Error('no second question yet');
      return found;
    });
    expect(asked.name).toBe('ConfirmModal');
    await act(async () => (asked.props.onCancel as () => void)());
    expect(answered).toBe(false);
    expect(toastTitles()).toContain('已取消恢复歌单');
  });

  it('says where the password is kept when no keyring holds it', async () => {
    vi.spyOn(backupClient, 'passwordFile').mockResolvedValue('/home/me/.local/share/UlvoPlayer/secrets.json');
    await act(async () => {
      showSection({ 'backup.webdav.url': 'https://dav.example' });
    });
    expect(
      screen.getByText(
        '未找到系统密钥环，密码以明文保存在 /home/me/.local/share/UlvoPlayer/secrets.json（仅当前用户可读）',
      ),
    ).toBeTruthy();
  });

  it('keeps automatic sync off without complete credentials', () => {
    const setConfig = showSection({
      'backup.webdav.url': 'https://dav.example',
      'backup.webdav.username': 'me',
    });
    fireEvent.click(screen.getByRole('switch', { name: 'WebDAV 自动同步' }));
    expect(setConfig).not.toHaveBeenCalled();
    expect(toastTitles()).toEqual(['同步失败：URL、账号、密码不可为空']);
  });

  it.each([
    { error: 'webdav_backup_file_not_exist', shown: '同步失败：备份文件不存在' },
    { error: 'WebDAV GET failed: HTTP 401', shown: '同步失败：WebDAV GET failed: HTTP 401' },
  ])('shows the failed sync $error through its translation or as it is', ({ error, shown }) => {
    showSection(
      { 'backup.webdav.autoSync': true },
      { phase: 'error', lastSyncAt: 1, lastDirection: 'push', error },
    );
    expect(screen.getByText(shown)).toBeTruthy();
  });
});
