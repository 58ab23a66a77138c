import { useTranslation } from 'react-i18next';
import { Pause, Play, RotateCw, Trash2 } from 'lucide-react';
import type { DownloadTask } from '@infra/download-manager';
import { downloadClient, useDownloadProgress, useDownloadTasks } from '@web/renderer/clients';
import { Button, RequestStatus, StatusPlaceholder } from '@web/renderer/components';
import { showToast } from '@web/renderer/overlays';
import { failureReason } from './task-failure';
import { sizeText, statusLine } from './task-progress';

function reportFailure(action: string) {
  return (error: unknown) => console.error(`[download] ${action} failed:`, error);
}

function StatusCell({ task }: { task: DownloadTask }) {
  const { t } = useTranslation();
  const progress = useDownloadProgress(task.id);
  const line = statusLine(task, progress);
  if (line.kind === 'waiting') return <span className="p-download__state">{t('download.waiting')}</span>;
  if (line.kind === 'failed') {
    const reason = failureReason(t, task.error);
    return (
      <div className="p-download__failure" title={reason || undefined}>
        <span className="p-download__state p-download__state--failed">{t('download.failed')}</span>
        {reason && <span className="p-download__reason">{reason}</span>}
      </div>
    );
  }
  return (
    <div className="p-download__progress">
      <div
        className="p-download__bar"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={line.percent}
      >
        <div className="p-download__bar-fill" style={{ width: `${line.percent}%` }} />
      </div>
      <span className="p-download__percent">
        {line.text}
        {line.paused && ` · ${t('download.paused')}`}
      </span>
    </div>
  );
}

function SizeCell({ task }: { task: DownloadTask }) {
  const progress = useDownloadProgress(task.id);
  return <>{sizeText(task, progress)}</>;
}

function Actions({ task }: { task: DownloadTask }) {
  const { t } = useTranslation();
  const remove = () =>
    downloadClient
      .removeTask(task.id)
      .then(() => showToast(t('download.task_removed')), reportFailure('remove'));
  return (
    <div className="p-download__actions">
      {task.status === 'downloading' && (
        <Button
          variant="icon"
          size="sq"
          icon={<Pause />}
          aria-label={t('download.pause')}
          title={t('download.pause')}
          onClick={() => void downloadClient.pauseTask(task.id).catch(reportFailure('pause'))}
        />
      )}
      {task.status === 'paused' && (
        <Button
          variant="icon"
          size="sq"
          icon={<Play />}
          aria-label={t('download.resume')}
          title={t('download.resume')}
          onClick={() => void downloadClient.resumeTask(task.id).catch(reportFailure('resume'))}
        />
      )}
      {task.status === 'error' && (
        <Button
          variant="icon"
          size="sq"
          icon={<RotateCw />}
          aria-label={t('download.retry')}
          title={t('download.retry')}
          onClick={() => void downloadClient.retryTask(task.id).catch(reportFailure('retry'))}
        />
      )}
      <Button
        variant="icon"
        size="sq"
        icon={<Trash2 />}
        aria-label={t('download.remove_record')}
        title={t('download.remove_record')}
        onClick={() => void remove()}
      />
    </div>
  );
}

export function QueueTable() {
  const { t } = useTranslation();
  const tasks = useDownloadTasks();
  if (tasks.length === 0)
    return <StatusPlaceholder status={RequestStatus.Done} isEmpty emptyTitle={t('download.empty_queue')} />;
  return (
    <div className="p-download__table-wrap">
      <table className="p-download__table">
        <thead>
          <tr>
            <th>{t('download.col_title')}</th>
            <th>{t('download.col_artist')}</th>
            <th>{t('download.col_album')}</th>
            <th className="p-download__col-size">{t('download.col_size')}</th>
            <th className="p-download__col-status">{t('download.col_status')}</th>
            <th className="p-download__col-actions">{t('download.col_actions')}</th>
          </tr>
        </thead>
        <tbody>
          {tasks.map((task) => (
            <tr key={task.id} data-task-id={task.id} data-status={task.status}>
              {/* A cut text reads whole on hover. */}
              <td className="p-download__title" title={task.title}>
                {task.title}
              </td>
              <td title={task.artist}>{task.artist}</td>
              <td title={task.album}>{task.album}</td>
              <td>
                <SizeCell task={task} />
              </td>
              <td>
                <StatusCell task={task} />
              </td>
              <td>
                <Actions task={task} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
