import { useRef, type PointerEvent } from 'react';
import { cx } from '@web/styles';
import { pointerPercent } from './time-text';
import './progress-bar.css';

export type ProgressBarVariant = 'slim' | 'thick' | 'labeled';

export interface ProgressBarProps {
  /** 0 to 100. */
  value: number;
  buffered?: number;
  variant?: ProgressBarVariant;
  interactive?: boolean;
  onChange?: (percent: number) => void;
  onDragStart?: () => void;
  onDragEnd?: (percent: number) => void;
  className?: string;
  'aria-label'?: string;
}

const clampPercent = (value: number) => (Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0);

export function ProgressBar({
  value,
  buffered,
  variant = 'slim',
  interactive = false,
  onChange,
  onDragStart,
  onDragEnd,
  className,
  ...rest
}: ProgressBarProps) {
  const track = useRef<HTMLDivElement>(null);
  const dragging = useRef(false);
  const last = useRef(0);
  const shown = clampPercent(value);

  const percentAt = (event: PointerEvent) => {
    const box = track.current?.getBoundingClientRect();
    return box ? pointerPercent(event.clientX, box.left, box.width) : 0;
  };
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!interactive || event.button !== 0) return;
    dragging.current = true;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    onDragStart?.();
    last.current = percentAt(event);
    onChange?.(last.current);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!dragging.current) return;
    last.current = percentAt(event);
    onChange?.(last.current);
  };
  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    if (!dragging.current) return;
    dragging.current = false;
    last.current = percentAt(event);
    onDragEnd?.(last.current);
  };

  return (
    <div
      ref={track}
      className={cx('progress-bar', `progress-bar--${variant}`, interactive && 'is-interactive', className)}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(shown)}
      aria-label={rest['aria-label']}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
    >
      <div className="progress-bar__track">
        {variant === 'slim' && buffered !== undefined && (
          <div className="progress-bar__buffered" style={{ width: `${clampPercent(buffered)}%` }} />
        )}
        <div className="progress-bar__fill" style={{ width: `${shown}%` }} />
        {variant === 'slim' && <div className="progress-bar__thumb" style={{ left: `${shown}%` }} />}
      </div>
      {variant === 'labeled' && <span className="progress-bar__label">{Math.round(shown)}%</span>}
    </div>
  );
}
