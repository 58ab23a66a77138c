import { useRef, type MouseEvent, type ReactElement } from 'react';
import { CircleAlert, CircleCheck, Download, LoaderCircle } from 'lucide-react';
import { isRadioItem, musicItemKey, type MusicItem } from '@infra/music-sheet';
import { cx } from '@web/styles';
import { downloadClient, useActiveTaskStatus, useDownloaded, useLabel } from '@web/renderer/clients';
import './download-button.css';

const LOCAL_PLATFORM = '本地';

export interface DownloadButtonProps {
  item: MusicItem;
  size?: 'sm' | 'md' | 'lg';
}

type DownloadState = 'error' | 'progress' | 'done' | 'idle';

const LABEL_KEYS: Record<DownloadState, string> = {
  error: 'download.failed_retry',
  progress: 'common.downloading',
  done: 'common.downloaded',
  idle: 'common.download',
};

// The same icon elements for every button: a list row brought into view for another song keeps its
// icon without rendering it again.
const ICONS: Record<DownloadState, ReactElement> = {
  error: <CircleAlert />,
  progress: <LoaderCircle />,
  done: <CircleCheck />,
  idle: <Download />,
};

/** Download, retry a failed download, or show that it runs or is done. Radio stations have none. */
export function DownloadButton({ item, size = 'md' }: DownloadButtonProps) {
  const status = useActiveTaskStatus(musicItemKey(item));
  const downloaded = useDownloaded(item);
  const handling = useRef<string | null>(null);
  const state: DownloadState =
    status === 'error'
      ? 'error'
      : status === 'pending' || status === 'downloading' || status === 'paused'
        ? 'progress'
        : item.platform === LOCAL_PLATFORM || downloaded
          ? 'done'
          : 'idle';
  const label = useLabel(LABEL_KEYS[state]);
  if (isRadioItem(item)) return null;

  const onClick = async (event: MouseEvent) => {
    event.stopPropagation();
    // Per song: a list reuses a row's button for the next song while this one's request runs.
    const key = musicItemKey(item);
    if (handling.current === key) return;
    handling.current = key;
    try {
      if (state === 'error') await downloadClient.retryByMusicItem(item);
      else await downloadClient.addTask(item);
    } catch (error) {
      console.error('[DownloadButton] download failed:', error);
    } finally {
      if (handling.current === key) handling.current = null;
    }
  };
  return (
    <button
      type="button"
      className={cx('download-button', `download-button--${size}`, `is-${state}`)}
      aria-label={label}
      title={label}
      disabled={state === 'progress' || state === 'done'}
      onClick={(event) => void onClick(event)}
      onDoubleClick={(event) => event.stopPropagation()}
    >
      {ICONS[state]}
    </button>
  );
}
