import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpdateDetails, UpdateProgress } from '@infra/index';
import { localJsonStore } from '@infra/storage';
import { pendingUpdateAtom } from '@web/renderer/features/update-notice';
import { UpdateModal } from './update-modal';
import { appTestI18n } from '@web/renderer/test-i18n';

const calls = vi.hoisted(() => ({
  download: vi.fn<(version: string, onProgress: (progress: UpdateProgress) => void) => Promise<void>>(),
  install: vi.fn<(version: string) => Promise<void>>(),
}));
vi.mock('@web/renderer/clients', () => ({
  SystemUtilClient: { downloadUpdate: calls.download, installUpdate: calls.install },
}));

const i18n = appTestI18n;

const store = getDefaultStore();
const release = (ready: boolean): UpdateDetails => ({ version: '1.2.0', changeLog: ['修复'], ready });
const notice = (patch: Partial<UpdateProgress>): UpdateProgress => ({
  version: '1.2.0',
  stage: 'downloading',
  downloadedBytes: 0,
  totalBytes: null,
  attempt: 0,
  ...patch,
});

function show(details: UpdateDetails) {
  const close = vi.fn();
  render(
    <I18nextProvider i18n={i18n}>
      <UpdateModal close={close} updateInfo={details} />
    </I18nextProvider>,
  );
  return close;
}

const primary = () => document.querySelector<HTMLButtonElement>('[data-update="primary"]')!;
const pressEscape = () => fireEvent.keyDown(document, { key: 'Escape' });

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  store.set(pendingUpdateAtom, null);
});

describe('update dialog', () => {
  it('downloads with progress, cannot be closed while busy, then offers the install', async () => {
    let report: (progress: UpdateProgress) => void = () => {};
    let finish: () => void = () => {};
    calls.download.mockImplementation((_version, onProgress) => {
      report = onProgress;
      return new Promise<void>((resolve) => (finish = resolve));
    });
    const close = show(release(false));
    expect(primary().textContent).toBe('下载更新');
    fireEvent.click(primary());
    expect(screen.getByText('正在连接下载源…')).toBeTruthy();
    expect(screen.getByText('0.0 MB')).toBeTruthy();
    act(() => report(notice({ downloadedBytes: 3.5 * 1024 * 1024, attempt: 2 })));
    expect(screen.getByText('3.5 MB')).toBeTruthy();
    expect(screen.getByText('总大小未知')).toBeTruthy();
    expect(screen.getByText('已切换至备用下载源 2。')).toBeTruthy();
    act(() => report(notice({ stage: 'verifying' })));
    expect(screen.getByText('正在校验安装包签名，请稍候…')).toBeTruthy();
    pressEscape();
    expect(close).not.toHaveBeenCalled();
    await act(async () => finish());
    expect(primary().textContent).toBe('安装并重启');
    pressEscape();
    expect(close).toHaveBeenCalledOnce();
  });

  it('shows a failure unchanged and offers a retry', async () => {
    calls.download.mockRejectedValue('更新包下载或签名校验失败，未安装任何文件。请重试：bad');
    show(release(false));
    await act(async () => fireEvent.click(primary()));
    expect(screen.getByRole('alert').textContent).toBe(
      '更新包下载或签名校验失败，未安装任何文件。请重试：bad',
    );
    expect(primary().textContent).toBe('重试');
  });

  it('starts ready for a verified package and keeps the position before installing', async () => {
    calls.install.mockResolvedValue(undefined);
    store.set(pendingUpdateAtom, release(true));
    show(release(true));
    expect(primary().textContent).toBe('安装并重启');
    await act(async () => fireEvent.click(primary()));
    expect(calls.install).toHaveBeenCalledWith('1.2.0');
    expect(localJsonStore.get('player.currentProgress')).toBe(0);
    expect(store.get(pendingUpdateAtom)).toBeNull();
  });

  it('skipping the version hides the badge; unticking forgets it', () => {
    store.set(pendingUpdateAtom, release(false));
    show(release(false));
    const box = screen.getByRole('checkbox');
    fireEvent.click(box);
    expect(localJsonStore.get('update.skipVersion')).toBe('1.2.0');
    expect(store.get(pendingUpdateAtom)).toBeNull();
    fireEvent.click(box);
    expect(localJsonStore.get('update.skipVersion')).toBeNull();
  });
});
