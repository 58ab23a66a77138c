import { useAtomValue } from 'jotai';
import { useTranslation } from 'react-i18next';
import { Info, TriangleAlert, X } from 'lucide-react';
import { cx } from '@web/styles';
import { dismissToast, toastsAtom, type Toast } from './toasts';
import './toast.css';

function ToastCard({ toast }: { toast: Toast }) {
  const { t } = useTranslation();
  const Icon = toast.type === 'warn' ? TriangleAlert : Info;
  return (
    <div className={cx('toast', `toast--${toast.type}`)} role={toast.type === 'warn' ? 'alert' : 'status'}>
      <Icon className="toast__icon" aria-hidden="true" />
      <div className="toast__content">
        <p className="toast__title">{toast.title}</p>
        {toast.description && <p className="toast__description">{toast.description}</p>}
        {toast.actionLabel && (
          <button
            type="button"
            className="toast__action"
            onClick={() => {
              toast.onAction?.();
              dismissToast(toast.id);
            }}
          >
            {toast.actionLabel}
          </button>
        )}
      </div>
      {toast.closable && (
        <button
          type="button"
          className="toast__close"
          aria-label={t('common.close')}
          title={t('common.close')}
          onClick={() => dismissToast(toast.id)}
        >
          <X aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

export function ToastHost() {
  const toasts = useAtomValue(toastsAtom);
  if (toasts.length === 0) return null;
  return (
    <div className="toast__viewport" data-click-outside-ignore="">
      {toasts.map((toast) => (
        <ToastCard key={toast.id} toast={toast} />
      ))}
    </div>
  );
}
