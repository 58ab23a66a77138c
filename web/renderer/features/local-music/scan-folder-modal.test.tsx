import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ScanFolder, ScanSummary } from '@infra/local-music';
import { SystemUtilClient, appConfigClient, localMusicClient } from '@web/renderer/clients';
import { ModalHost, modalStackAtom, openModal, registerModals, toastsAtom } from '@web/renderer/overlays';
import { localMusicModals } from './index';
import { appTestI18n } from '@web/renderer/test-i18n';

const i18n = appTestI18n;

registerModals(localMusicModals);
const store = getDefaultStore();
const toastTitles = () => store.get(toastsAtom).map((toast) => toast.title);

function show(ui: React.ReactNode) {
  render(<I18nextProvider i18n={i18n}>{ui}</I18nextProvider>);
}

const config: Record<string, unknown> = {};
const folderRecord = (folderPath: string) => ({ folderPath }) as ScanFolder;

beforeAll(() => {
  vi.spyOn(appConfigClient, 'getConfigByKey').mockImplementation(((key: string) => config[key]) as never);
});

afterEach(() => {
  cleanup();
  act(() => {
    store.set(modalStackAtom, []);
    store.set(toastsAtom, []);
  });
});

describe('ScanFolderModal', () => {
  function openDialog(stored: string[], chosen: string[]) {
    vi.spyOn(localMusicClient, 'getScanFolders').mockResolvedValue(stored.map(folderRecord));
    vi.spyOn(SystemUtilClient, 'showOpenDialog').mockResolvedValue({ canceled: false, filePaths: chosen });
    show(<ModalHost />);
    act(() => openModal('ScanFolderModal'));
  }

  it('warns about folders that overlap the listed ones and adds only the others', async () => {
    openDialog(['/Music'], ['/Music/Rock', '/Music', '/Podcasts']);
    await act(async () => {});
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '添加文件夹' })));
    expect(toastTitles()).toEqual(['该路径已被包含在「/Music」中', '该文件夹已存在']);
    expect(
      [...document.querySelectorAll('.scan-folder-modal__path')].map((node) => node.textContent),
    ).toEqual(['/Music', '/Podcasts']);
  });

  it('warns when a new folder holds a listed one', async () => {
    openDialog(['/Music/Rock'], ['/Music']);
    await act(async () => {});
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '添加文件夹' })));
    expect(toastTitles()).toEqual(['该路径与已有文件夹「/Music/Rock」存在包含关系']);
  });

  it('stores the short-audio choice, starts the scan without waiting and closes; a failed scan warns', async () => {
    config['localMusic.minDurationSec'] = 0;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const setConfig = vi.spyOn(appConfigClient, 'setConfig').mockImplementation(() => {});
    let fail!: (error: Error) => void;
    const sync = vi
      .spyOn(localMusicClient, 'syncScanFolders')
      .mockReturnValue(new Promise<ScanSummary>((_resolve, reject) => (fail = reject)));
    openDialog(['/Music'], []);
    await act(async () => {});
    fireEvent.click(screen.getByText('过滤时长小于 1 分钟的音频'));
    fireEvent.click(screen.getByRole('button', { name: '开始扫描' }));
    expect(setConfig).toHaveBeenCalledWith({ 'localMusic.minDurationSec': 60 });
    expect(sync).toHaveBeenCalledWith(['/Music']);
    expect(store.get(modalStackAtom)).toEqual([]);

    await act(async () => fail(new Error('listing failed')));
    expect(toastTitles()).toEqual(['扫描失败，请重试']);
  });
});
