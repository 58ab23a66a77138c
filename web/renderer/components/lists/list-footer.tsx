import { useTranslation } from 'react-i18next';
import { RequestStatus } from '../request-status';
import './lists.css';

export interface ListFooterProps {
  status: RequestStatus;
  onRetry?: () => void;
}

export function ListFooter({ status, onRetry }: ListFooterProps) {
  const { t } = useTranslation();
  if (status === RequestStatus.Pending) {
    return (
      <div className="list-footer list-footer--pending" role="status">
        {t('status.loading_more')}…
      </div>
    );
  }
  if (status === RequestStatus.Error) {
    return (
      <div className="list-footer list-footer--error">
        <span>{t('status.load_error')}</span>
        <span aria-hidden="true"> · </span>
        <button type="button" className="list-footer__retry" onClick={onRetry}>
          {t('status.click_to_retry')}
        </button>
      </div>
    );
  }
  if (status === RequestStatus.Done) {
    return (
      <div className="list-footer list-footer--done">
        <span className="list-footer__rule" aria-hidden="true" />
        <span>{t('status.no_more')}</span>
        <span className="list-footer__rule" aria-hidden="true" />
      </div>
    );
  }
  return null;
}
