import type { TFunction } from 'i18next';
import type { ThemePack } from '@infra/index';
import { openInSystemBrowser } from '@web/renderer/components';
import { openModal, type MenuItem } from '@web/renderer/overlays';
import { confirmUninstall, selectPack } from './theme-actions';
import type { ThemeDetailModalProps } from './theme-detail-modal';

function authorItem(authorUrl: string | undefined, t: TFunction): MenuItem[] {
  return authorUrl
    ? [{ id: 'view-author', label: t('theme.view_author'), onClick: () => openInSystemBrowser(authorUrl) }]
    : [];
}

export function buildLocalThemeMenu({ pack }: { pack: ThemePack }, t: TFunction): MenuItem[] {
  const items: MenuItem[] = [
    ...authorItem(pack.authorUrl, t),
    {
      id: 'preview',
      label: t('theme.preview'),
      onClick: () =>
        openModal('ThemeDetailModal', {
          name: pack.name,
          author: pack.author,
          authorUrl: pack.authorUrl,
          description: pack.description,
          version: pack.version,
          preview: pack.thumb ?? pack.preview,
          onInstall: () => selectPack(pack),
          installLabel: t('theme.use_theme'),
        } satisfies ThemeDetailModalProps),
    },
  ];
  if (!pack.builtin) {
    items.push(
      { type: 'separator' },
      {
        id: 'uninstall',
        label: t('theme.uninstall_theme'),
        danger: true,
        onClick: () => confirmUninstall(pack),
      },
    );
  }
  return items;
}

export function buildRemoteThemeMenu(values: ThemeDetailModalProps, t: TFunction): MenuItem[] {
  const downloadOnlyLabel = values.downloadOnlyLabel ?? t('theme.download_only');
  const needsDownload = values.needsDownload ?? Boolean(values.onDownloadOnly);
  const items: MenuItem[] = [
    ...authorItem(values.authorUrl, t),
    {
      id: 'preview',
      label: t('theme.preview'),
      onClick: () => openModal('ThemeDetailModal', { ...values, needsDownload, downloadOnlyLabel }),
    },
    { type: 'separator' },
    {
      id: 'install',
      label: values.installLabel,
      onClick: () => void Promise.resolve(values.onInstall()).catch(() => undefined),
    },
  ];
  if (values.onDownloadOnly) {
    const downloadOnly = values.onDownloadOnly;
    items.push({
      id: 'download-only',
      label: downloadOnlyLabel,
      onClick: () => void Promise.resolve(downloadOnly()).catch(() => undefined),
    });
  }
  return items;
}

export const themeMenus = { LocalThemeMenu: buildLocalThemeMenu, RemoteThemeMenu: buildRemoteThemeMenu };
