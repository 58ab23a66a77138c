import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { cx } from '@web/styles';
import type { MenuItem, MenuPosition } from './menu-state';
import { clampMenuPosition, menuFloor } from './placement';
import './context-menu.css';

export interface ContextMenuProps {
  visible: boolean;
  position: MenuPosition;
  items?: MenuItem[];
  onClose: () => void;
  children?: ReactNode;
  className?: string;
}

export function ContextMenu({ visible, position, items, onClose, children, className }: ContextMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);
  const [placed, setPlaced] = useState(position);

  useLayoutEffect(() => {
    // Back to the requested place before measuring; a layout effect, so nothing paints in between.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setPlaced(position);
    if (!visible) return;
    // Measured on the next frame, once the menu has its final size at the requested place.
    const frame = requestAnimationFrame(() => {
      const menu = menuRef.current;
      if (!menu) return;
      // The layout size: the opening animation scales the box, and a scaled height would place
      // an upward menu a few pixels over the pointer.
      const { offsetWidth: width, offsetHeight: height } = menu;
      setPlaced(
        clampMenuPosition(
          position,
          { width, height },
          { width: window.innerWidth, height: window.innerHeight },
          menuFloor(position.y, window.innerHeight),
        ),
      );
    });
    return () => cancelAnimationFrame(frame);
    // Keyed by the coordinates: a new position object for the same place must not measure again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible, position.x, position.y]);

  useEffect(() => {
    if (!visible) return;
    const onPress = (event: MouseEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) onClose();
    };
    const onScroll = () => onClose();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      onClose();
    };
    window.addEventListener('mousedown', onPress, true);
    window.addEventListener('scroll', onScroll, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('scroll', onScroll, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [visible, onClose]);

  if (!visible) return null;

  return createPortal(
    <div
      ref={menuRef}
      role="menu"
      className={cx('context-menu', className)}
      style={{ left: placed.x, top: placed.y }}
      onContextMenu={(event) => event.preventDefault()}
    >
      {children ??
        items?.map((item, index) =>
          item.type === 'separator' ? (
            <div key={item.id ?? `separator-${index}`} role="separator" className="context-menu__separator" />
          ) : (
            <button
              key={item.id}
              type="button"
              role="menuitem"
              disabled={item.disabled}
              aria-disabled={item.disabled || undefined}
              className={cx(
                'context-menu__item',
                item.danger && 'context-menu__item--danger',
                item.disabled && 'is-disabled',
              )}
              onClick={() => {
                if (item.disabled) return;
                item.onClick?.();
                onClose();
              }}
            >
              {item.icon && <span className="context-menu__icon">{item.icon}</span>}
              <span className="context-menu__label">{item.label}</span>
            </button>
          ),
        )}
    </div>,
    document.body,
  );
}
