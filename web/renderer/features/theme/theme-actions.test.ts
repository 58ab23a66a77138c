import { getDefaultStore } from 'jotai';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ThemePack } from '@infra/index';
import { SystemUtilClient, i18nClient, themeClient } from '@web/renderer/clients';
import { toastsAtom } from '@web/renderer/overlays';
import { installFromDisk } from './theme-actions';

afterEach(() => {
  vi.restoreAllMocks();
  getDefaultStore().set(toastsAtom, []);
});

describe('installing from disk', () => {
  it('installs each chosen archive in order and reports each outcome', async () => {
    vi.spyOn(i18nClient, 't').mockImplementation(
      (key: string, values?: unknown) => `${key} ${JSON.stringify(values ?? {})}`,
    );
    vi.spyOn(SystemUtilClient, 'showOpenDialog').mockResolvedValue({
      canceled: false,
      filePaths: ['/a.mftheme', '/not-a-pack.zip', '/b.zip', '/broken.zip'],
    });
    const install = vi.spyOn(themeClient, 'installThemePack').mockImplementation(async (path: string) => {
      if (path === '/broken.zip') throw new Error('host gone');
      if (path === '/not-a-pack.zip') return null;
      return { name: path.slice(1, 2), path, hash: path, builtin: false } as ThemePack;
    });
    const select = vi.spyOn(themeClient, 'selectTheme');

    await installFromDisk();

    expect(install.mock.calls.map(([path]) => path)).toEqual([
      '/a.mftheme',
      '/not-a-pack.zip',
      '/b.zip',
      '/broken.zip',
    ]);
    expect(
      getDefaultStore()
        .get(toastsAtom)
        .map((toast) => [toast.type, toast.title]),
    ).toEqual([
      ['info', 'theme.install_theme_success {"name":"a"}'],
      ['warn', 'theme.install_theme_fail {"reason":"invalid"}'],
      ['info', 'theme.install_theme_success {"name":"b"}'],
      ['warn', 'theme.install_theme_fail {"reason":"unknown"}'],
    ]);
    expect(select).not.toHaveBeenCalled();
  });

  it('does nothing when the dialog is cancelled', async () => {
    vi.spyOn(SystemUtilClient, 'showOpenDialog').mockResolvedValue({ canceled: true, filePaths: [] });
    const install = vi.spyOn(themeClient, 'installThemePack');
    await installFromDisk();
    expect(install).not.toHaveBeenCalled();
  });
});
