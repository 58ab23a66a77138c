import { useTranslation } from 'react-i18next';
import { CircleCheck, Download, LoaderCircle } from 'lucide-react';
import { musicItemKey, type MusicItem } from '@infra/music-sheet';
import { DOWNLOAD_MANAGER_KEY, type DownloadManagerService } from '@infra/download-manager';
import { getService } from '@infra/index';
import { useActiveTaskStatus, useDownloaded } from '@web/renderer/clients';
import { showToast } from '@web/renderer/overlays';

function startDownload(item: MusicItem): void {
  const service = getService<DownloadManagerService>(DOWNLOAD_MANAGER_KEY);
  if (!service) return;
  service.addTask({ musicItem: item }).catch((error: unknown) => {
    showToast(error instanceof Error ? error.message : String(error), { type: 'warn' });
  });
}

// The download mark in a song row: done, under way, or a button that queues the song.
export function DownloadButton({ item }: { item: MusicItem }) {
  const { t } = useTranslation();
  const downloaded = useDownloaded(item);
  const active = useActiveTaskStatus(musicItemKey(item));
  if (downloaded) {
    return (
      <span className="p-browse__status-icon is-done" title={t('common.downloaded')}>
        <CircleCheck aria-label={t('common.downloaded')} />
      </span>
    );
  }
  if (active) {
    return (
      <span className="p-browse__status-icon" title={t('common.downloading')}>
        <LoaderCircle aria-label={t('common.downloading')} />
      </span>
    );
  }
  return (
    <button
      type="button"
      className="p-browse__favorite"
      aria-label={t('common.download')}
      title={t('common.download')}
      onClick={(event) => {
        event.stopPropagation();
        startDownload(item);
      }}
      onDoubleClick={(event) => event.stopPropagation()}
    >
      <Download aria-hidden="true" />
    </button>
  );
}
