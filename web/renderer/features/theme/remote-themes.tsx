import { atom, useAtom, useAtomValue } from 'jotai';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Download, Lightbulb } from 'lucide-react';
import { themeClient, useCurrentTheme, useThemePacks } from '@web/renderer/clients';
import { Button, Chip } from '@web/renderer/components';
import { openContextMenu, openModal } from '@web/renderer/overlays';
import { installStoreEntry, installingAtom, selectPack } from './theme-actions';
import { ThemeCard } from './theme-card';
import type { ThemeDetailModalProps } from './theme-detail-modal';
import {
  curatedEntries,
  entryStatus,
  loadStoreIndex,
  remoteEntries,
  storeTags,
  type ThemeStoreItem,
} from './theme-store';

// Held above the page so that the list survives switching tabs.
const storeListAtom = atom<ThemeStoreItem[] | null>(null);

function useStoreList(): ThemeStoreItem[] {
  const [list, setList] = useAtom(storeListAtom);
  const curated = useMemo(() => curatedEntries((path) => themeClient.resolveBundledResUrl(path)), []);
  useEffect(() => {
    let live = true;
    loadStoreIndex()
      .then(({ base, index }) => {
        const remote = remoteEntries(index, base, new Set(curated.map((entry) => entry.key)));
        if (live && remote.length > 0) setList([...curated, ...remote]);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [curated, setList]);
  return list ?? curated;
}

function StoreCard({ entry }: { entry: ThemeStoreItem }) {
  const { t } = useTranslation();
  const packs = useThemePacks();
  const current = useCurrentTheme();
  const busy = useAtomValue(installingAtom).has(entry.installKey);
  const status = entryStatus(entry, packs, current);
  const installed = status.installed;
  const selectInstalled = installed && !status.updateAvailable ? () => selectPack(installed) : null;

  const details: ThemeDetailModalProps = {
    name: entry.item.name,
    author: entry.item.author,
    authorUrl: entry.item.authorUrl,
    description: entry.item.description,
    version: entry.item.version,
    preview: entry.previewUrl,
    onInstall: selectInstalled ?? (() => installStoreEntry(entry, true)),
    installLabel: t(status.mainLabelKey),
    needsDownload: entry.kind === 'remote' && status.needsInstall,
    ...(entry.kind === 'remote' && status.needsInstall
      ? {
          onDownloadOnly: () => installStoreEntry(entry, false),
          downloadOnlyLabel: t(status.secondaryLabelKey),
        }
      : {}),
  };

  const footerLabel = selectInstalled ? t('theme.use_theme') : t(status.secondaryLabelKey);
  // The pack in use is neither new to the user nor there to be chosen again; an update still is.
  const inUse = status.active && !status.updateAvailable;
  return (
    <ThemeCard
      name={entry.item.name}
      author={entry.item.author}
      picture={entry.previewUrl}
      isNew={entry.item.isNew && !status.active}
      active={status.active}
      footer={
        !inUse && (
          <Button
            size="sm"
            variant={selectInstalled ? 'primary' : 'secondary'}
            loading={busy}
            icon={status.needsInstall ? <Download /> : undefined}
            onClick={() =>
              void (selectInstalled
                ? selectInstalled()
                : installStoreEntry(entry, false).catch(() => undefined))
            }
          >
            {footerLabel}
          </Button>
        )
      }
      onClick={() => {
        if (!busy) openModal('ThemeDetailModal', { ...details });
      }}
      onContextMenu={(event) => {
        event.preventDefault();
        openContextMenu('RemoteThemeMenu', { x: event.clientX, y: event.clientY }, details);
      }}
    />
  );
}

export function RemoteThemes() {
  const { t } = useTranslation();
  const list = useStoreList();
  const [tag, setTag] = useState<string | null>(null);
  const tags = useMemo(() => storeTags(list), [list]);
  const shown = tag === null ? list : list.filter((entry) => entry.item.tags.includes(tag));
  return (
    <div className="remote-themes">
      <p className="remote-themes__hint">
        <Lightbulb aria-hidden="true" />
        {t('theme.how_to_submit_new_theme')}
      </p>
      {tags.length > 0 && (
        <div className="remote-themes__filters">
          <Chip label={t('theme.filter_all')} active={tag === null} onClick={() => setTag(null)} />
          {tags.map((name) => (
            <Chip key={name} label={name} active={tag === name} onClick={() => setTag(name)} />
          ))}
        </div>
      )}
      <div className="theme-grid">
        {shown.map((entry) => (
          <StoreCard key={entry.key} entry={entry} />
        ))}
      </div>
    </div>
  );
}
