import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { cx } from '@web/styles';
import './tab-bar.css';

export interface TabItem {
  key: string;
  label: ReactNode;
  icon?: ReactNode;
  disabled?: boolean;
}

export interface TabBarProps {
  items: TabItem[];
  activeKey: string;
  onChange: (key: string) => void;
  mode?: 'wrap' | 'scroll';
  className?: string;
}

const INDICATOR_GAP = 4;

export function TabBar({ items, activeKey, onChange, mode = 'wrap', className }: TabBarProps) {
  const barRef = useRef<HTMLDivElement>(null);
  const [indicator, setIndicator] = useState<CSSProperties | null>(null);
  const [barSize, setBarSize] = useState(0);

  useLayoutEffect(() => {
    const bar = barRef.current;
    if (!bar || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setBarSize((n) => n + 1));
    observer.observe(bar);
    return () => observer.disconnect();
  }, []);

  useLayoutEffect(() => {
    const bar = barRef.current;
    const tab = bar?.querySelector<HTMLElement>(`[data-tab-key="${CSS.escape(activeKey)}"]`);
    if (!bar || !tab) {
      setIndicator(null);
      return;
    }
    setIndicator({
      left: tab.offsetLeft,
      top: tab.offsetTop + tab.offsetHeight + INDICATOR_GAP,
      width: tab.offsetWidth,
    });
    if (mode === 'scroll') {
      const start = tab.offsetLeft;
      const end = start + tab.offsetWidth;
      if (start < bar.scrollLeft) bar.scrollTo({ left: start, behavior: 'smooth' });
      else if (end > bar.scrollLeft + bar.clientWidth)
        bar.scrollTo({ left: end - bar.clientWidth, behavior: 'smooth' });
    }
  }, [activeKey, items, mode, barSize]);

  return (
    <div ref={barRef} role="tablist" className={cx('tab-bar', `tab-bar--${mode}`, className)}>
      {items.map((item) => {
        const active = item.key === activeKey;
        return (
          <button
            key={item.key}
            type="button"
            role="tab"
            data-tab-key={item.key}
            aria-selected={active}
            disabled={item.disabled}
            className={cx('tab-bar__tab', active && 'is-active', item.disabled && 'is-disabled')}
            onClick={() => {
              if (!item.disabled) onChange(item.key);
            }}
          >
            {item.icon && <span className="tab-bar__icon">{item.icon}</span>}
            <span className="tab-bar__label">{item.label}</span>
          </button>
        );
      })}
      {indicator && <span className="tab-bar__indicator" style={indicator} aria-hidden="true" />}
    </div>
  );
}
