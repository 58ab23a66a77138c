import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAtomValue } from 'jotai';
import { FileArchive } from 'lucide-react';
import { LOCAL_PLATFORM, type PluginDelegate, type PluginMetaMap } from '@web/sources/plugin-manager';
import {
  FsUtilClient,
  pluginClient,
  pluginListAtom,
  pluginMetaAtom,
  SystemUtilClient,
} from '@web/renderer/clients';
import { Button, Input } from '@web/renderer/components';
import { closeModal, Modal, openModal, showToast, type ModalViewProps } from '@web/renderer/overlays';
import type { PackedSongs } from '@infra/music-sheet';
import { LxPlaylistError } from './lx-playlist';
import { readLxPlaylistOffThread, type ReadPlaylist } from './lx-playlist-reader';
import './plugins.css';
import { platformDisplayName } from '@web/sources/plugin-manager';

export type ImportType = 'importMusicItem' | 'importMusicSheet';

export interface PluginImportModalProps {
  type: ImportType;
  plugin?: PluginDelegate;
}

const titleKey = (type: ImportType) =>
  type === 'importMusicItem' ? 'plugin.method_import_music_item' : 'plugin.method_import_music_sheet';

function hintsFor(plugin: PluginDelegate, type: ImportType): string[] {
  const hints = (plugin.hints as Record<string, unknown> | undefined)?.[type];
  return Array.isArray(hints) ? hints.filter((hint): hint is string => typeof hint === 'string') : [];
}

/** Enabled scripts that can import this kind of link, in the user's order. */
function importSources(delegates: readonly PluginDelegate[], meta: PluginMetaMap, type: ImportType) {
  const order = (delegate: PluginDelegate) => meta[delegate.hash]?.order ?? Infinity;
  return delegates
    .filter(
      (delegate) =>
        delegate.hash !== LOCAL_PLATFORM &&
        delegate.supportedMethod.includes(type) &&
        meta[delegate.hash]?.enabled !== false,
    )
    .map((delegate, index) => ({ delegate, index }))
    .sort((a, b) => order(a.delegate) - order(b.delegate) || a.index - b.index)
    .map(({ delegate }) => delegate);
}

function openAddToSheet(musicItems: unknown[] | PackedSongs, suggestedName?: string) {
  closeModal('PluginImportModal');
  openModal('AddMusicToSheetModal', suggestedName ? { musicItems, suggestedName } : { musicItems });
}

function ImportThroughSource({
  type,
  plugin,
  close,
}: {
  type: ImportType;
  plugin: PluginDelegate;
  close: () => void;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);

  const confirm = async () => {
    const input = text.trim();
    if (!input || busy) return;
    setBusy(true);
    try {
      const answer = await pluginClient.callPluginMethod({ hash: plugin.hash, method: type, args: [input] });
      if (answer === null || answer === undefined) {
        showToast(t('plugin.import_unrecognized'), { type: 'warn' });
      } else {
        const items = Array.isArray(answer) ? answer : [answer];
        if (items.length === 0) showToast(t('plugin.import_empty'), { type: 'warn' });
        else openAddToSheet(items);
      }
    } catch (error) {
      const reason = error instanceof Error ? error.message : String(error);
      showToast(t('plugin.import_error', { reason }), { type: 'warn' });
    } finally {
      setBusy(false);
    }
  };

  const hints = hintsFor(plugin, type);
  return (
    <Modal
      open
      size="md"
      title={`${t(titleKey(type))} · ${platformDisplayName(plugin.platform, plugin.lxSourceKey)}`}
      onClose={close}
      className="plugin-import"
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            {t('common.cancel')}
          </Button>
          <Button disabled={!text.trim()} loading={busy} onClick={() => void confirm()}>
            {t('common.confirm')}
          </Button>
        </>
      }
    >
      <Input
        value={text}
        autoFocus
        placeholder={t(
          type === 'importMusicItem' ? 'plugin.import_item_placeholder' : 'plugin.import_sheet_placeholder',
          { plugin: platformDisplayName(plugin.platform, plugin.lxSourceKey) },
        )}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') void confirm();
        }}
      />
      {hints.length > 0 && (
        <ul className="plugin-import__hints">
          {hints.map((hint) => (
            <li key={hint}>{hint}</li>
          ))}
        </ul>
      )}
    </Modal>
  );
}

function lxFailureText(error: unknown): string {
  return error instanceof LxPlaylistError && error.kind === 'too-large'
    ? 'plugin.lx_too_large'
    : 'plugin.lx_unreadable';
}

function importList(list: ReadPlaylist, t: (key: string, values?: Record<string, unknown>) => string) {
  if (list.skipped > 0) showToast(t('plugin.lx_skipped', { count: list.skipped }), { type: 'warn' });
  openAddToSheet(list.musicItems, list.name || undefined);
}

function SourceChooser({ type, close }: { type: ImportType; close: () => void }) {
  const { t } = useTranslation();
  const delegates = useAtomValue(pluginListAtom);
  const meta = useAtomValue(pluginMetaAtom);
  const [reading, setReading] = useState(false);
  const [lists, setLists] = useState<ReadPlaylist[] | null>(null);
  const [chosen, setChosen] = useState<PluginDelegate | null>(null);
  const sources = useMemo(() => importSources(delegates, meta, type), [delegates, meta, type]);

  if (chosen) return <ImportThroughSource type={type} plugin={chosen} close={close} />;

  const readFile = async () => {
    const picked = await SystemUtilClient.showOpenDialog({
      title: t('plugin.lx_file_entry'),
      filters: [{ extensions: ['lxmc', 'json'], name: t('plugin.lx_file_name') }],
      properties: ['openFile'],
    });
    const [path] = picked.canceled ? [] : picked.filePaths;
    if (!path) return;
    setReading(true);
    let found: ReadPlaylist[];
    try {
      found = await readLxPlaylistOffThread(FsUtilClient.pathToAssetUrl(path));
    } catch (error) {
      showToast(t(lxFailureText(error)), { type: 'warn' });
      return;
    } finally {
      setReading(false);
    }
    const withItems = found.filter((list) => list.musicItems.length > 0);
    if (withItems.length === 0) showToast(t('plugin.lx_no_online_items'), { type: 'warn' });
    else if (found.length === 1) importList(found[0], t);
    else setLists(found);
  };

  if (lists) {
    return (
      <Modal open size="md" title={t('plugin.lx_choose_list')} onClose={close} className="plugin-import">
        <ul className="plugin-import__list">
          {lists.map((list, index) => (
            <li key={index}>
              <button
                type="button"
                className="plugin-import__entry"
                disabled={list.musicItems.length === 0}
                onClick={() => importList(list, t)}
              >
                <span className="plugin-import__entry-name">
                  {list.name || t('plugin.lx_unnamed_list', { index: index + 1 })}
                </span>
                <span className="plugin-import__entry-meta">
                  {t('plugin.lx_list_count', { count: list.musicItems.length })}
                </span>
              </button>
            </li>
          ))}
        </ul>
      </Modal>
    );
  }

  return (
    <Modal
      open
      size="md"
      title={t(titleKey(type))}
      onClose={close}
      closable={!reading}
      closeOnBackdrop={!reading}
      closeOnEscape={!reading}
      className="plugin-import"
    >
      <ul className="plugin-import__list">
        {type === 'importMusicSheet' && (
          <li>
            <button
              type="button"
              className="plugin-import__entry"
              disabled={reading}
              onClick={() => void readFile()}
              data-action="lx-file"
            >
              <FileArchive className="plugin-import__entry-icon" aria-hidden="true" />
              <span className="plugin-import__entry-name">{t('plugin.lx_file_entry')}</span>
              {reading && <span className="plugin-import__entry-meta">{t('common.loading')}</span>}
            </button>
          </li>
        )}
        {sources.map((delegate) => (
          <li key={delegate.hash}>
            <button
              type="button"
              className="plugin-import__entry"
              disabled={reading}
              onClick={() => setChosen(delegate)}
            >
              <span className="plugin-import__entry-name">
                {platformDisplayName(delegate.platform, delegate.lxSourceKey)}
              </span>
            </button>
          </li>
        ))}
      </ul>
      {sources.length === 0 && type === 'importMusicItem' && (
        <p className="plugin-import__empty">{t('plugin.import_no_source')}</p>
      )}
    </Modal>
  );
}

export function PluginImportModal({ type, plugin, close }: PluginImportModalProps & ModalViewProps) {
  if (plugin) return <ImportThroughSource type={type} plugin={plugin} close={close} />;
  return <SourceChooser type={type} close={close} />;
}
