import { useEffect, useRef, useState, type PointerEvent, type ReactNode, type WheelEvent } from 'react';
import { cx } from '@web/styles';
import { sliderFraction } from './controls';

export const POPOVER_SHOW_DELAY_MS = 120;
export const POPOVER_HIDE_DELAY_MS = 200;

/**
 * Shows 120 ms after the pointer enters, hides 200 ms after it leaves; each cancels the other.
 * A change of `page` hides it at once: the page it was opened over is gone, and a pointer that
 * did not move (a key or a mouse button took the user elsewhere) would otherwise leave it open.
 */
export function usePopover(page?: string) {
  const [open, setOpen] = useState(false);
  const [openedOn, setOpenedOn] = useState(page);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  if (openedOn !== page) {
    setOpenedOn(page);
    setOpen(false);
  }
  const schedule = (next: boolean, delay: number) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setOpen(next), delay);
  };
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return {
    open,
    onPointerEnter: () => schedule(true, POPOVER_SHOW_DELAY_MS),
    onPointerLeave: () => schedule(false, POPOVER_HIDE_DELAY_MS),
  };
}

export interface PopoverAnchorProps {
  control: ReactNode;
  children: ReactNode;
  className?: string;
  /** The page shown; the popover closes when it changes. */
  page?: string;
  /** The page does not scroll while the wheel turns over the anchor. */
  onWheel?: (deltaY: number) => void;
}

export function PopoverAnchor({ control, children, className, page, onWheel }: PopoverAnchorProps) {
  const { open, onPointerEnter, onPointerLeave } = usePopover(page);
  const wheel = (event: WheelEvent) => {
    if (!onWheel) return;
    event.preventDefault();
    onWheel(event.deltaY);
  };
  return (
    <div
      className={cx('l-player-bar__anchor', className)}
      onPointerEnter={onPointerEnter}
      onPointerLeave={onPointerLeave}
      onWheel={wheel}
    >
      {control}
      {open && <div className="l-player-bar__popover">{children}</div>}
    </div>
  );
}

export interface VerticalSliderProps {
  label: string;
  /** 0 to 100: fill height and thumb position. */
  percent: number;
  min: number;
  max: number;
  value: number;
  valueText: string;
  onFraction: (fraction: number) => void;
}

/** Pressing captures the pointer; the height of the pointer sets the value until release. */
export function VerticalSlider({
  label,
  percent,
  min,
  max,
  value,
  valueText,
  onFraction,
}: VerticalSliderProps) {
  const pressed = useRef(false);
  const set = (event: PointerEvent<HTMLDivElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    onFraction(sliderFraction(event.clientY, box.bottom, box.height));
  };
  return (
    <div
      className="l-player-bar__slider"
      role="slider"
      aria-label={label}
      aria-orientation="vertical"
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={value}
      aria-valuetext={valueText}
      onPointerDown={(event) => {
        pressed.current = true;
        event.currentTarget.setPointerCapture?.(event.pointerId);
        set(event);
      }}
      onPointerMove={(event) => pressed.current && set(event)}
      onPointerUp={() => (pressed.current = false)}
      onLostPointerCapture={() => (pressed.current = false)}
    >
      <div className="l-player-bar__slider-fill" style={{ height: `${percent}%` }} />
      <div className="l-player-bar__slider-thumb" style={{ bottom: `${percent}%` }} />
    </div>
  );
}
