import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DiagnosticLogs } from '@infra/index';
import { SystemUtilClient, rendererLogger } from '@web/renderer/clients';
import { Button, SettingsCard } from '@web/renderer/components';
import { openModal, showToast } from '@web/renderer/overlays';
import { exportFileName, logPreview } from './diagnostics-logs';

// The web view lets a page write the clipboard only within the click; the log arrives later, so
// the clipboard is handed a promise of it while the click still counts.
function copyText(text: Promise<string>): Promise<void> {
  if (typeof ClipboardItem !== 'undefined' && typeof navigator.clipboard?.write === 'function') {
    const blob = text.then((content) => new Blob([content], { type: 'text/plain' }));
    return navigator.clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
  }
  return text.then((content) => navigator.clipboard.writeText(content));
}

/** The card of the "about" tab that shows, exports, copies, reveals and clears the diagnostic log. */
export function DiagnosticsSection() {
  const { t } = useTranslation();
  const [logs, setLogs] = useState<DiagnosticLogs | null>(null);
  // The card reads the log as it mounts, so it starts busy.
  const [busy, setBusy] = useState(true);
  const [errorText, setErrorText] = useState('');

  const read = useCallback(
    (isLive: () => boolean = () => true) =>
      rendererLogger
        .readLogs()
        .then(
          (found) => isLive() && setLogs(found),
          () => isLive() && setErrorText(t('diagnostics.read_failed')),
        )
        .finally(() => isLive() && setBusy(false)),
    [t],
  );

  useEffect(() => {
    let live = true;
    void read(() => live);
    return () => {
      live = false;
    };
  }, [read]);

  const refresh = () => {
    setBusy(true);
    setErrorText('');
    void read();
  };

  const guarded = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } catch {
      showToast(t('diagnostics.action_failed'), { type: 'warn' });
    } finally {
      setBusy(false);
    }
  };

  const exportLogs = () =>
    guarded(async () => {
      const choice = await SystemUtilClient.showSaveDialog({
        title: t('diagnostics.export'),
        defaultPath: exportFileName(new Date()),
        filters: [{ name: t('diagnostics.export_filter'), extensions: ['log'] }],
      });
      if (choice.canceled || !choice.filePath) return;
      await rendererLogger.exportLogs(choice.filePath);
      setLogs(await rendererLogger.readLogs());
      showToast(t('diagnostics.exported'));
    });

  const copyLogs = () =>
    guarded(async () => {
      const reading = rendererLogger.readLogs();
      await copyText(reading.then((read) => read.content));
      setLogs(await reading);
      showToast(t('diagnostics.copied'));
    });

  const revealLogs = () =>
    guarded(async () => {
      const read = await rendererLogger.readLogs();
      setLogs(read);
      if (!(await SystemUtilClient.showItemInFolder(read.path))) throw new Error('Log file unavailable');
    });

  const clearLogs = () =>
    openModal('ConfirmModal', {
      title: t('diagnostics.clear'),
      message: t('diagnostics.clear_confirm'),
      confirmDanger: true,
      onConfirm: () =>
        guarded(async () => {
          await rendererLogger.clearLogs();
          setLogs(await rendererLogger.readLogs());
          showToast(t('diagnostics.cleared'));
        }),
    });

  const preview = logPreview(logs?.content);
  return (
    <SettingsCard title={t('diagnostics.title')} subtitle={t('diagnostics.subtitle')} section="diagnostics">
      <div className="p-setting__action-row p-setting__log-actions">
        <Button variant="secondary" size="sm" disabled={busy} onClick={() => void exportLogs()}>
          {t('diagnostics.export')}
        </Button>
        <Button variant="secondary" size="sm" disabled={busy} onClick={() => void copyLogs()}>
          {t('diagnostics.copy')}
        </Button>
        <Button variant="secondary" size="sm" disabled={busy} onClick={() => void revealLogs()}>
          {t('diagnostics.open_location')}
        </Button>
        <Button variant="ghost" size="sm" loading={busy} onClick={refresh}>
          {t('diagnostics.refresh')}
        </Button>
        <Button variant="ghost" size="sm" danger disabled={busy} onClick={clearLogs}>
          {t('diagnostics.clear')}
        </Button>
      </div>
      <p className="p-setting__hint">{t('diagnostics.hint')}</p>
      {logs?.path && <p className="p-setting__log-path">{logs.path}</p>}
      {errorText !== '' && (
        <p className="p-setting__status" role="status">
          {errorText}
        </p>
      )}
      <pre className="p-setting__log-preview" aria-label={t('diagnostics.preview_label')}>
        {preview ?? t('diagnostics.empty')}
      </pre>
    </SettingsCard>
  );
}
