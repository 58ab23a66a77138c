import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { CircleAlert, Inbox, LoaderCircle } from 'lucide-react';
import { Button } from './button';
import { RequestStatus } from './request-status';
import './status-placeholder.css';

export interface StatusPlaceholderProps {
  status: RequestStatus;
  isEmpty?: boolean;
  errorIcon?: ReactNode;
  errorTitle?: ReactNode;
  errorDescription?: ReactNode;
  onRetry?: () => void;
  emptyIcon?: ReactNode;
  emptyTitle?: ReactNode;
  emptyDescription?: ReactNode;
  emptyActionLabel?: ReactNode;
  onEmptyAction?: () => void;
}

// A load that ends within this time shows no spinner. Its flash says nothing, and without GL
// compositing every frame of its animation is painted on the page's thread, between the slices of
// the very load it stands for: a 100,000-song sheet opened about 100 ms later with it.
export const SPINNER_DELAY_MS = 500;

function useDelayPassed(ms: number): boolean {
  const [passed, setPassed] = useState(false);
  useEffect(() => {
    const timer = window.setTimeout(() => setPassed(true), ms);
    return () => window.clearTimeout(timer);
  }, [ms]);
  return passed;
}

function PendingPlaceholder() {
  const { t } = useTranslation();
  const shown = useDelayPassed(SPINNER_DELAY_MS);
  if (!shown) return null;
  return (
    <div className="status-placeholder status-placeholder--pending" role="status">
      <LoaderCircle className="status-placeholder__spinner" aria-hidden="true" />
      <p className="status-placeholder__text">{t('common.loading')}…</p>
    </div>
  );
}

export function StatusPlaceholder(props: StatusPlaceholderProps) {
  const { t } = useTranslation();
  const { status, isEmpty = false } = props;

  if (status === RequestStatus.Pending) return <PendingPlaceholder />;

  if (status === RequestStatus.Error) {
    return (
      <div className="status-placeholder status-placeholder--error" role="alert">
        <span className="status-placeholder__icon">{props.errorIcon ?? <CircleAlert />}</span>
        <p className="status-placeholder__title">{props.errorTitle ?? t('status.load_error')}</p>
        {props.errorDescription && (
          <p className="status-placeholder__description">{props.errorDescription}</p>
        )}
        {props.onRetry && (
          <Button variant="secondary" size="sm" onClick={props.onRetry}>
            {t('common.retry')}
          </Button>
        )}
      </div>
    );
  }

  if (status === RequestStatus.Done && isEmpty) {
    return (
      <div className="status-placeholder status-placeholder--empty">
        <span className="status-placeholder__icon">{props.emptyIcon ?? <Inbox />}</span>
        <p className="status-placeholder__title">{props.emptyTitle ?? t('status.empty')}</p>
        {props.emptyDescription && (
          <p className="status-placeholder__description">{props.emptyDescription}</p>
        )}
        {props.emptyActionLabel && props.onEmptyAction && (
          <Button variant="secondary" size="sm" onClick={props.onEmptyAction}>
            {props.emptyActionLabel}
          </Button>
        )}
      </div>
    );
  }

  return null;
}
