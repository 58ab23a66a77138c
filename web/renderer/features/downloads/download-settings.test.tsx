import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import i18next from 'i18next';
import { I18nextProvider, initReactI18next } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { globalContext } from '@infra/index';
import { zhCNResource } from '@web/i18n';
import { SystemUtilClient, appConfigClient } from '@web/renderer/clients';
import { DownloadSettingsSection } from './download-settings-section';

const i18n = i18next.createInstance();
void i18n.use(initReactI18next).init({
  lng: 'zh-CN',
  resources: { 'zh-CN': { translation: zhCNResource } },
  interpolation: { escapeValue: false },
  initAsync: false,
});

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

const select = (label: string) => screen.getByRole('combobox', { name: label }) as HTMLSelectElement;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('download settings', () => {
  it('shows the defaults of unset keys and stores the concurrency as a number', () => {
    const setConfig = showSection({});
    expect(select('默认下载音质').value).toBe('standard');
    expect(select('音质缺失时').value).toBe('lower');
    expect(select('同时下载数量').value).toBe('5');
    expect(select('文件名格式').value).toBe('title-artist');
    fireEvent.change(select('同时下载数量'), { target: { value: '10' } });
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
