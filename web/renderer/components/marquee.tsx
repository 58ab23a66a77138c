import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { cx } from '@web/styles';
import './marquee.css';

export const MARQUEE_GAP_PX = 60;
export const MARQUEE_SPEED_PX_PER_S = 32;

export interface MarqueeProps {
  children: ReactNode;
  className?: string;
  onClick?: () => void;
}

/** Content wider than its box scrolls left endlessly, shown twice with a gap; content that fits stays. */
export function Marquee({ children, className, onClick }: MarqueeProps) {
  const box = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLSpanElement>(null);
  const [contentWidth, setContentWidth] = useState(0);
  const [overflows, setOverflows] = useState(false);

  useLayoutEffect(() => {
    const measure = () => {
      const boxWidth = box.current?.clientWidth ?? 0;
      const width = content.current?.scrollWidth ?? 0;
      setContentWidth(width);
      setOverflows(width > boxWidth);
    };
    measure();
    if (typeof ResizeObserver === 'undefined' || !box.current) return;
    const observer = new ResizeObserver(measure);
    observer.observe(box.current);
    if (content.current) observer.observe(content.current);
    return () => observer.disconnect();
  }, [children]);

  const style = overflows
    ? ({
        '--marquee-distance': `-${contentWidth + MARQUEE_GAP_PX}px`,
        '--marquee-duration': `${(contentWidth + MARQUEE_GAP_PX) / MARQUEE_SPEED_PX_PER_S}s`,
        gap: `${MARQUEE_GAP_PX}px`,
      } as CSSProperties)
    : undefined;

  return (
    <div ref={box} className={cx('marquee', overflows && 'is-scrolling', className)} onClick={onClick}>
      <div className="marquee__inner" style={style}>
        <span ref={content} className="marquee__content">
          {children}
        </span>
        {overflows && (
          <span className="marquee__content" aria-hidden="true">
            {children}
          </span>
        )}
      </div>
    </div>
  );
}
