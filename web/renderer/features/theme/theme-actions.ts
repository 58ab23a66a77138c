// What the theme page, its dialogs and its menus do with packs; every outcome reaches the user as
// a toast.
import { atom, getDefaultStore } from 'jotai';
import { PackCssTooLargeError, type ThemePack } from '@infra/index';
import { SystemUtilClient, i18nClient, themeClient } from '@web/renderer/clients';
import { openModal, showToast } from '@web/renderer/overlays';
import type { ThemeStoreItem } from './theme-store';

const t = (key: string, values?: Record<string, unknown>) => i18nClient.t(key, values);

/** Install keys of the store entries being installed. */
export const installingAtom = atom<ReadonlySet<string>>(new Set<string>());

export async function installFromDisk(): Promise<void> {
  const result = await SystemUtilClient.showOpenDialog({
    title: t('theme.install_theme'),
    properties: ['openFile', 'multiSelections'],
    filters: [
      { name: t('theme.ulvo_player_theme'), extensions: ['mftheme', 'zip'] },
      { name: t('theme.all_files'), extensions: ['*'] },
    ],
  });
  if (result.canceled) return;
  for (const path of result.filePaths) {
    try {
      const pack = await themeClient.installThemePack(path);
      if (pack) showToast(t('theme.install_theme_success', { name: pack.name }));
      else showToast(t('theme.install_theme_fail', { reason: 'invalid' }), { type: 'warn' });
    } catch {
      showToast(t('theme.install_theme_fail', { reason: 'unknown' }), { type: 'warn' });
    }
  }
}

export async function selectPack(pack: ThemePack | null): Promise<void> {
  try {
    await themeClient.selectTheme(pack);
  } catch (error) {
    console.warn('[theme] selection failed:', error);
    if (error instanceof PackCssTooLargeError && pack) {
      showToast(t('theme.css_too_large', { name: pack.name }), { type: 'warn' });
    }
  }
}

export function confirmUninstall(pack: ThemePack): void {
  openModal('ConfirmModal', {
    title: t('theme.uninstall_theme'),
    message: t('theme.confirm_uninstall_message', { name: pack.name }),
    confirmDanger: true,
    onConfirm: async () => {
      try {
        await themeClient.uninstallThemePack(pack);
        showToast(t('theme.uninstall_theme_success', { name: pack.name }));
      } catch {
        showToast(t('theme.uninstall_theme_fail', { reason: 'unknown' }), { type: 'warn' });
      }
    },
  });
}

function markInstalling(key: string, busy: boolean): void {
  const store = getDefaultStore();
  const next = new Set(store.get(installingAtom));
  if (busy) next.add(key);
  else next.delete(key);
  store.set(installingAtom, next);
}

/** Installs a store entry, replacing the installed pack of the same name; throws on failure. */
export async function installStoreEntry(entry: ThemeStoreItem, select: boolean): Promise<void> {
  markInstalling(entry.installKey, true);
  try {
    const replaced = themeClient.list.find((pack) => pack.name === entry.item.name && !pack.builtin);
    const pack =
      entry.kind === 'remote'
        ? await themeClient.installRemoteThemePack(entry.srcUrl ?? '', {
            replaceHash: replaced?.hash,
            sha256: entry.item.sha256,
          })
        : await themeClient.installThemePackFromDirectory(entry.item.sourcePath ?? '', replaced?.hash);
    if (!pack) throw new Error('install failed');
    showToast(t('theme.install_theme_success', { name: pack.name }));
    if (select) await selectPack(pack);
  } catch (error) {
    showToast(t('theme.install_theme_fail', { reason: entry.kind === 'remote' ? 'network' : 'unknown' }), {
      type: 'warn',
    });
    throw error;
  } finally {
    markInstalling(entry.installKey, false);
  }
}
