import { useContext, useEffect, useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { X } from 'lucide-react';
import { cx } from '@web/styles';
import { ModalCoveredContext } from './modal-cover';
import './modal.css';
import './dialogs.css';

export interface ModalFrameProps {
  open: boolean;
  onClose?: () => void;
  title?: ReactNode;
  subtitle?: ReactNode;
  size?: 'sm' | 'md' | 'lg';
  closeOnBackdrop?: boolean;
  closeOnEscape?: boolean;
  closable?: boolean;
  footer?: ReactNode;
  className?: string;
  children?: ReactNode;
}

export function Modal({
  open,
  onClose,
  title,
  subtitle,
  size = 'md',
  closeOnBackdrop = true,
  closeOnEscape = true,
  closable = true,
  footer,
  className,
  children,
}: ModalFrameProps) {
  const { t } = useTranslation();
  const titleId = useId();
  const pressedOnBackdrop = useRef(false);
  const covered = useContext(ModalCoveredContext);

  useEffect(() => {
    if (!open || covered || !closeOnEscape || !onClose) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      onClose();
    };
    // Capture phase on the document: a context menu (window capture) sees Escape first, a drawer
    // (bubble phase) after, so one key press closes only the uppermost layer.
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [open, covered, closeOnEscape, onClose]);

  if (!open) return null;
  const showHeader = Boolean(title || subtitle || closable);

  return createPortal(
    <div
      className="modal__backdrop"
      hidden={covered}
      onMouseDown={(event) => {
        pressedOnBackdrop.current = event.target === event.currentTarget;
      }}
      onClick={(event) => {
        // A drag that starts inside the dialog and ends on the backdrop is not a backdrop click.
        const onBackdrop = event.target === event.currentTarget && pressedOnBackdrop.current;
        pressedOnBackdrop.current = false;
        if (onBackdrop && closeOnBackdrop) onClose?.();
      }}
    >
      <div
        className={cx('modal', `modal--${size}`, className)}
        role="dialog"
        aria-modal="true"
        aria-labelledby={title ? titleId : undefined}
      >
        {showHeader && (
          <div className="modal__header">
            <div className="modal__heading">
              {title && (
                <h2 id={titleId} className="modal__title">
                  {title}
                </h2>
              )}
              {subtitle && <p className="modal__subtitle">{subtitle}</p>}
            </div>
            {closable && (
              <button
                type="button"
                className="modal__close"
                aria-label={t('common.close')}
                title={t('common.close')}
                onClick={() => onClose?.()}
              >
                <X aria-hidden="true" />
              </button>
            )}
          </div>
        )}
        <div className="modal__body">{children}</div>
        {footer && <div className="modal__footer">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
