import { useEffect, useRef, useState } from 'react';
import { getDefaultStore } from 'jotai';
import { useTranslation } from 'react-i18next';
import type { UpdateDetails, UpdateProgress } from '@infra/index';
import { localJsonStore } from '@infra/storage';
import { progressAtom } from '@web/player';
import { SystemUtilClient } from '@web/renderer/clients';
import { Button } from '@web/renderer/components';
import { Modal, type ModalViewProps } from '@web/renderer/overlays';
import { clearPendingUpdate, getSkipVersion, setSkipVersion } from '@web/renderer/features/update-notice';
import { cx } from '@web/styles';
import { downloadPercent, isBusyStage, transferHint, transferText, type UpdateStage } from './update-amounts';
import './update-modal.css';

export interface UpdateModalProps {
  updateInfo: UpdateDetails;
}

const PLAYER_PROGRESS_KEY = 'player.currentProgress';

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function DownloadProgress({ progress }: { progress: UpdateProgress | null }) {
  const { t } = useTranslation();
  const percent = downloadPercent(progress);
  const hint = transferHint(progress);
  const label = t('app.update.stage_downloading');
  return (
    <div className="update-modal__download">
      <div
        className="update-modal__bar"
        role="progressbar"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent === null ? undefined : Math.round(percent)}
      >
        <div
          className={cx('update-modal__bar-fill', percent === null && 'is-indeterminate')}
          style={percent === null ? undefined : { width: `${percent}%` }}
        />
      </div>
      <div className="update-modal__transfer">
        <span data-update="transfer">{transferText(progress)}</span>
        <span data-update="hint">
          {hint.kind === 'percent'
            ? hint.text
            : t(hint.kind === 'unknown' ? 'app.update.size_unknown' : 'app.update.connecting')}
        </span>
      </div>
      {progress !== null && progress.attempt > 0 && (
        <p className="update-modal__mirror" role="status">
          {t('app.update.mirror_note', { index: progress.attempt })}
        </p>
      )}
    </div>
  );
}

/** Release notes, download with progress, signature check and installation of one release. */
export function UpdateModal({ close, updateInfo }: UpdateModalProps & ModalViewProps) {
  const { t } = useTranslation();
  const version = updateInfo.version;
  const [stage, setStage] = useState<UpdateStage>(updateInfo.ready ? 'ready' : 'idle');
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [errorText, setErrorText] = useState('');
  const [running, setRunning] = useState(false);
  const [skip, setSkip] = useState(() => getSkipVersion() === version);
  const runningRef = useRef(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const busy = isBusyStage(stage);
  const closable = !busy && !running;
  const tryClose = () => {
    if (closable) close();
  };

  const toggleSkip = (checked: boolean) => {
    setSkip(checked);
    if (checked) {
      setSkipVersion(version);
      clearPendingUpdate();
    } else {
      setSkipVersion(null);
    }
  };

  const install = async () => {
    setStage('installing');
    localJsonStore.set(PLAYER_PROGRESS_KEY, getDefaultStore().get(progressAtom).currentTime);
    await SystemUtilClient.installUpdate(version);
    clearPendingUpdate();
  };

  const download = async () => {
    setProgress(null);
    setStage('downloading');
    await SystemUtilClient.downloadUpdate(version, (notice) => {
      if (!mounted.current) return;
      setProgress(notice);
      setStage(notice.stage);
    });
    if (mounted.current) setStage('ready');
  };

  const act = async () => {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    setErrorText('');
    const installing = stage === 'ready';
    try {
      await (installing ? install() : download());
    } catch (error) {
      if (mounted.current) {
        setErrorText(messageOf(error));
        setStage(installing ? 'ready' : 'idle');
      }
    } finally {
      runningRef.current = false;
      if (mounted.current) setRunning(false);
    }
  };

  const primaryLabel = busy
    ? t('app.update.busy')
    : stage === 'ready'
      ? t('app.update.install')
      : errorText !== ''
        ? t('app.update.retry')
        : t('app.update.download');

  return (
    <Modal
      open
      size="md"
      title={t('app.update.found_title', { version })}
      onClose={tryClose}
      closable={closable}
      closeOnBackdrop={closable}
      closeOnEscape={closable}
      className="update-modal"
      footer={
        <>
          <label className="update-modal__skip">
            <input
              type="checkbox"
              checked={skip}
              disabled={busy}
              onChange={(event) => toggleSkip(event.target.checked)}
            />
            <span>{t('app.update.skip_version')}</span>
          </label>
          <Button variant="primary" size="sm" loading={busy} onClick={() => void act()} data-update="primary">
            {primaryLabel}
          </Button>
        </>
      }
    >
      {updateInfo.changeLog.length > 0 && (
        <ul className="update-modal__notes" aria-label={t('app.update.release_notes')}>
          {/* Release notes are shown as plain text: the feed is remote content. */}
          {updateInfo.changeLog.map((line, index) => (
            <li key={index}>{line}</li>
          ))}
        </ul>
      )}
      <p className="update-modal__status" aria-live="polite" data-update="status">
        {t(`app.update.stage_${stage}`)}
      </p>
      {stage === 'downloading' && <DownloadProgress progress={progress} />}
      {errorText !== '' && (
        <p className="update-modal__error" role="alert" data-update="error">
          {errorText}
        </p>
      )}
    </Modal>
  );
}
