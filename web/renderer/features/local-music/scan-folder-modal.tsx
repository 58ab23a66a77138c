import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Folder, FolderPlus, X } from 'lucide-react';
import { SystemUtilClient, appConfigClient, localMusicClient, useAppConfig } from '@web/renderer/clients';
import { Button, CheckboxGroup } from '@web/renderer/components';
import { Modal, showToast, type ModalViewProps } from '@web/renderer/overlays';
import { MIN_DURATION_KEY } from './library-state';
import { folderConflict } from './scan-folders';

const SHORT_AUDIO_SEC = 60;
const SHORT_AUDIO_OPTION = 'short';

export function ScanFolderModal({ close }: ModalViewProps) {
  const { t } = useTranslation();
  const [folders, setFolders] = useState<string[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [stored, setStored] = useState(0);
  const [minDuration] = useAppConfig<number>(MIN_DURATION_KEY);
  const [skipShort, setSkipShort] = useState(minDuration === SHORT_AUDIO_SEC);

  useEffect(() => {
    let current = true;
    localMusicClient
      .getScanFolders()
      .then((stored) => {
        if (!current) return;
        setFolders(stored.map((folder) => folder.folderPath));
        setStored(stored.length);
      })
      .catch((error: unknown) => console.error('[ScanFolderModal] load folders error:', error))
      .finally(() => {
        if (current) setLoaded(true);
      });
    return () => {
      current = false;
    };
  }, []);

  const addFolders = async () => {
    const result = await SystemUtilClient.showOpenDialog({
      title: t('local_music.add_folder'),
      properties: ['openDirectory', 'multiSelections'],
    });
    if (result.canceled) return;
    const next = [...folders];
    for (const path of result.filePaths) {
      const conflict = folderConflict(path, next);
      if (conflict?.kind === 'duplicate') showToast(t('local_music.scan_folder_duplicate'), { type: 'warn' });
      else if (conflict?.kind === 'inside')
        showToast(t('local_music.scan_folder_child_overlap', { parent: conflict.parent }), { type: 'warn' });
      else if (conflict?.kind === 'contains')
        showToast(t('local_music.scan_folder_parent_overlap', { child: conflict.child }), { type: 'warn' });
      else next.push(path);
    }
    setFolders(next);
  };

  const startScan = () => {
    appConfigClient.setConfig({ [MIN_DURATION_KEY]: skipShort ? SHORT_AUDIO_SEC : 0 });
    // The scan runs on after the dialog closes; its progress shows on the local music page.
    localMusicClient.syncScanFolders(folders).catch((error: unknown) => {
      console.error('[ScanFolderModal] sync scan error:', error);
      showToast(t('local_music.scan_failed'), { type: 'warn' });
    });
    close();
  };

  return (
    <Modal
      open
      size="md"
      title={t('local_music.scan_title')}
      onClose={close}
      className="scan-folder-modal"
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            {t('common.cancel')}
          </Button>
          {/* With no folder listed a scan only makes sense when it removes folders stored before. */}
          <Button
            variant="primary"
            onClick={startScan}
            disabled={!loaded || (folders.length === 0 && stored === 0)}
          >
            {t('local_music.start_scan')}
          </Button>
        </>
      }
    >
      <div className="scan-folder-modal__head">
        <span className="scan-folder-modal__label">{t('local_music.selected_folders')}</span>
        <Button variant="secondary" size="sm" icon={<FolderPlus />} onClick={() => void addFolders()}>
          {t('local_music.add_folder')}
        </Button>
      </div>
      <ul className="scan-folder-modal__list">
        {folders.map((folder) => (
          <li key={folder} className="scan-folder-modal__folder">
            <Folder aria-hidden="true" />
            <span className="scan-folder-modal__path" title={folder}>
              {folder}
            </span>
            <Button
              variant="ghost"
              size="sm"
              icon={<X />}
              onClick={() => setFolders((list) => list.filter((entry) => entry !== folder))}
            >
              {t('local_music.remove_folder')}
            </Button>
          </li>
        ))}
      </ul>
      {loaded && folders.length === 0 && (
        <p className="scan-folder-modal__empty">
          {t('local_music.scan_empty_desc')}
          {stored === 0 && `，${t('local_music.scan_add_first')}`}
        </p>
      )}
      <CheckboxGroup
        options={[{ value: SHORT_AUDIO_OPTION, label: t('local_music.filter_short_audio') }]}
        value={skipShort ? [SHORT_AUDIO_OPTION] : []}
        onChange={(values) => setSkipShort(values.includes(SHORT_AUDIO_OPTION))}
      />
      <p className="scan-folder-modal__hint">{t('local_music.scan_hint')}</p>
    </Modal>
  );
}
