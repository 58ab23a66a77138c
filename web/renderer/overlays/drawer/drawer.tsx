import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { X } from 'lucide-react';
import { cx } from '@web/styles';
import './drawer.css';

export interface DrawerProps {
  open: boolean;
  onClose?: () => void;
  title?: ReactNode;
  closable?: boolean;
  closeOnBackdrop?: boolean;
  closeOnEscape?: boolean;
  showOverlay?: boolean;
  closeOnClickOutside?: boolean;
  className?: string;
  children?: ReactNode;
}

// Presses on menus, dialogs, alerts and marked elements belong to layers above the drawer.
const OUTSIDE_IGNORED = '[role="menu"], [role="dialog"], [role="alert"], [data-click-outside-ignore]';

export function isIgnoredOutsidePress(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(OUTSIDE_IGNORED) !== null;
}

export function Drawer({
  open,
  onClose,
  title,
  closable = true,
  closeOnBackdrop = true,
  closeOnEscape = true,
  showOverlay = true,
  closeOnClickOutside = false,
  className,
  children,
}: DrawerProps) {
  const { t } = useTranslation();
  const panelRef = useRef<HTMLElement>(null);

  useEffect(() => {
    if (!open || !closeOnEscape || !onClose) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open, closeOnEscape, onClose]);

  useEffect(() => {
    if (!open || !closeOnClickOutside || !onClose) return;
    const onPress = (event: MouseEvent) => {
      if (panelRef.current?.contains(event.target as Node)) return;
      if (isIgnoredOutsidePress(event.target)) return;
      onClose();
    };
    document.addEventListener('mousedown', onPress, true);
    return () => document.removeEventListener('mousedown', onPress, true);
  }, [open, closeOnClickOutside, onClose]);

  return createPortal(
    <>
      {showOverlay && (
        <div
          className={cx('drawer__overlay', open && 'is-open')}
          aria-hidden="true"
          onClick={() => {
            if (closeOnBackdrop) onClose?.();
          }}
        />
      )}
      <aside
        ref={panelRef}
        className={cx('drawer', open && 'is-open', className)}
        aria-hidden={!open}
        inert={!open}
      >
        {(title || closable) && (
          <div className="drawer__header">
            {title && <h2 className="drawer__title">{title}</h2>}
            {closable && (
              <button
                type="button"
                className="drawer__close"
                aria-label={t('common.close')}
                title={t('common.close')}
                onClick={() => onClose?.()}
              >
                <X aria-hidden="true" />
              </button>
            )}
          </div>
        )}
        <div className="drawer__body">{open && children}</div>
      </aside>
    </>,
    document.body,
  );
}
