import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { type AppConfigClient, configWriteFailureTexts } from '@web/renderer/clients';
import './config-save-notice.css';

// These windows have no toasts, and the main window may be hidden (mini mode) or behind: a change
// made here that the host could not write is told here, until the user closes the notice.
export function ConfigSaveNotice({ config }: { config: AppConfigClient }) {
  const { t } = useTranslation();
  const [notice, setNotice] = useState<{ title: string; description: string } | null>(null);
  useEffect(
    () =>
      config.onWriteFailed((_patch, reason) =>
        setNotice(configWriteFailureTexts((key, values) => t(key, values), reason)),
      ),
    [config, t],
  );
  if (!notice) return null;
  return (
    <div className="aux-save-notice" role="alert" title={`${notice.title}。${notice.description}`}>
      <div className="aux-save-notice__text">
        <strong className="aux-save-notice__title">{notice.title}</strong>
        <span className="aux-save-notice__description">{notice.description}</span>
      </div>
      <button
        type="button"
        className="aux-save-notice__close"
        aria-label={t('common.close')}
        onClick={() => setNotice(null)}
      >
        ×
      </button>
    </div>
  );
}
