import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { globalContext } from '@infra/index';
import { SystemUtilClient, appConfigClient } from '@web/renderer/clients';
import { DownloadSettingsSection } from './download-settings-section';
import { appTestI18n } from '@web/renderer/test-i18n';

const i18n = appTestI18n;

function showSection(config: Record<string, unknown>) {
  vi.spyOn(appConfigClient, 'getConfigByKey').mockImplementation(((key: string) => config[key]) as never);
  const setConfig = vi.spyOn(appConfigClient, 'setConfig').mockImplementation(() => {});
  render(
    <I18nextProvider i18n={i18n}>
      <DownloadSettingsSection />
    </I18nextProvider>,
  );
  return setConfig;
}

const shown = (label: string) => screen.getByRole('button', { name: label }).textContent;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('download settings', () => {
  it('shows the defaults of unset keys and stores the concurrency as a number', () => {
    const setConfig = showSection({});
    expect(shown('默认下载音质')).toContain('标准音质');
    expect(shown('音质缺失时')).toContain('下载更低音质');
    expect(shown('同时下载数量')).toContain('5');
    expect(shown('文件名格式')).toContain('歌名 - 歌手');
    fireEvent.click(screen.getByRole('button', { name: '同时下载数量' }));
    fireEvent.click(screen.getByRole('option', { name: '10' }));
    expect(setConfig).toHaveBeenCalledWith({ 'download.concurrency': 10 });
  });

  it('opens the folder dialog at the current folder and stores the chosen one', async () => {
    vi.spyOn(globalContext.appPath, 'defaultDownloadPath', 'get').mockReturnValue('/home/me/Downloads');
    const dialog = vi
      .spyOn(SystemUtilClient, 'showOpenDialog')
      .mockResolvedValue({ canceled: false, filePaths: ['/data/music'] });
    const setConfig = showSection({});
    expect(screen.getByText('/home/me/Downloads')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '更改' })));
    expect(dialog).toHaveBeenCalledWith({
      title: '下载路径',
      properties: ['openDirectory'],
      defaultPath: '/home/me/Downloads',
    });
    expect(setConfig).toHaveBeenCalledWith({ 'download.path': '/data/music' });
  });
});
