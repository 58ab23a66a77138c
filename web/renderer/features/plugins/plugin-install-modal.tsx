import { useRef, useState, type DragEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { FileCode2 } from 'lucide-react';
import {
  SCRIPT_MAX_BYTES,
  SCRIPT_TOO_LARGE,
  type InstallOptions,
  type PluginOperationResult,
} from '@web/sources/plugin-manager';
import { pluginClient, SystemUtilClient } from '@web/renderer/clients';
import { Button, Input, TabBar } from '@web/renderer/components';
import { Modal, openModal, showToast, type ModalViewProps } from '@web/renderer/overlays';
import { cx } from '@web/styles';
import { installRefusalText } from './source-actions';
import './plugins.css';

const SCRIPT_TYPES = new Set(['text/javascript', 'application/javascript', 'application/x-javascript']);

/** An address whose path itself ends in ".js"; a query or fragment does not count. */
export function isScriptAddress(text: string): boolean {
  try {
    return new URL(text).pathname.toLowerCase().endsWith('.js');
  } catch {
    return false;
  }
}

export function pickScriptFile(files: ArrayLike<File>): File | undefined {
  return Array.from(files).find((file) => SCRIPT_TYPES.has(file.type) || /\.js$/i.test(file.name));
}

// The manager's own words for an installed copy as new as this one or newer, or this very text.
const NOT_NEWER = /^Existing version (\S+) >=? (\S+)$/;
const SAME_TEXT = 'Plugin already installed';

export function PluginInstallModal({ close }: ModalViewProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState('network');
  const [address, setAddress] = useState('');
  const [installing, setInstalling] = useState(false);
  const [dragDepth, setDragDepth] = useState(0);
  const busy = useRef(false);

  // A file with the name of a script installed from a file replaces it only when the user agrees.
  const askToReplace = (replaces: NonNullable<PluginOperationResult['replaces']>, again: () => void) => {
    const from = replaces.installedFrom ? `（${replaces.installedFrom}）` : '';
    openModal('ConfirmModal', {
      title: t('plugin.replace_title'),
      message: t('plugin.replace_message', {
        name: replaces.name,
        from,
        old: replaces.version ?? '?',
        next: replaces.newVersion ?? '?',
      }),
      confirmText: t('plugin.replace_confirm'),
      onConfirm: again,
    });
  };

  const install = async (
    run: (options?: InstallOptions) => Promise<PluginOperationResult>,
    options?: InstallOptions,
  ) => {
    if (busy.current) return;
    busy.current = true;
    setInstalling(true);
    const result: PluginOperationResult = await run(options).catch((error: unknown) => ({
      success: false,
      message: error instanceof Error ? error.message : String(error),
    }));
    busy.current = false;
    setInstalling(false);
    if (result.success) {
      showToast(t('plugin.install_success'));
      close();
    } else if (result.replaces && !options?.replaceFile) {
      askToReplace(result.replaces, () => void install(run, { replaceFile: true }));
    } else {
      const notNewer = NOT_NEWER.exec(result.message ?? '');
      const text = notNewer
        ? t('plugin.install_not_newer', { old: notNewer[1], next: notNewer[2] })
        : result.message === SAME_TEXT
          ? t('plugin.already_installed')
          : `${t('plugin.install_failed')}: ${installRefusalText(result.message, t)}`;
      showToast(text, { type: 'warn' });
    }
  };

  const installAddress = () => {
    const text = address.trim();
    if (!text) return;
    if (!isScriptAddress(text)) {
      showToast(t('plugin.invalid_plugin_link'), { type: 'warn' });
      return;
    }
    void install(() => pluginClient.installPlugin(text));
  };

  const chooseFile = async () => {
    if (busy.current) return;
    const picked = await SystemUtilClient.showOpenDialog({
      title: t('plugin.choose_plugin'),
      filters: [{ extensions: ['js'], name: t('plugin.ulvo_player_plugin') }],
      properties: ['openFile'],
    });
    const [path] = picked.canceled ? [] : picked.filePaths;
    if (path) void install((options) => pluginClient.installPlugin(path, options));
  };

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragDepth(0);
    const file = pickScriptFile(event.dataTransfer.files);
    if (!file) {
      showToast(t('plugin.invalid_plugin_link'), { type: 'warn' });
      return;
    }
    // A file over the cap is refused before its text is read into the window.
    void install(async (options) =>
      file.size > SCRIPT_MAX_BYTES
        ? { success: false, message: SCRIPT_TOO_LARGE }
        : pluginClient.installPluginFromCode(await file.text(), file.name, options),
    );
  };

  return (
    <Modal open size="md" title={t('plugin.install_plugin')} onClose={close} className="plugin-install">
      <TabBar
        items={[
          { key: 'network', label: t('plugin.network_install') },
          { key: 'local', label: t('plugin.local_install') },
        ]}
        activeKey={tab}
        onChange={setTab}
      />
      {tab === 'network' ? (
        <div className="plugin-install__network">
          <div className="plugin-install__row">
            <Input
              value={address}
              placeholder={t('plugin.url_placeholder')}
              disabled={installing}
              onChange={(event) => setAddress(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') installAddress();
              }}
              data-field="address"
            />
            <Button disabled={!address.trim()} loading={installing} onClick={installAddress}>
              {t('plugin.install')}
            </Button>
          </div>
          <p className="plugin-install__hint">{t('plugin.url_hint')}</p>
        </div>
      ) : (
        <button
          type="button"
          className={cx('plugin-install__drop', dragDepth > 0 && 'is-dragover')}
          disabled={installing}
          onClick={() => void chooseFile()}
          onDragEnter={(event) => {
            event.preventDefault();
            setDragDepth((depth) => depth + 1);
          }}
          onDragLeave={() => setDragDepth((depth) => Math.max(0, depth - 1))}
          onDragOver={(event) => event.preventDefault()}
          onDrop={onDrop}
          data-action="choose-file"
        >
          <FileCode2 className="plugin-install__drop-icon" aria-hidden="true" />
          <span className="plugin-install__drop-text">{t('plugin.drop_zone')}</span>
          <span className="plugin-install__hint">{t('plugin.drop_hint')}</span>
        </button>
      )}
    </Modal>
  );
}
