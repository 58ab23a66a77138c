import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { cx } from '@web/styles';
import './chip.css';

export interface ChipProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'prefix'> {
  label: ReactNode;
  active?: boolean;
  prefix?: ReactNode;
  suffix?: ReactNode;
}

export function Chip({
  label,
  active = false,
  disabled = false,
  prefix,
  suffix,
  className,
  ...rest
}: ChipProps) {
  return (
    <button
      {...rest}
      type="button"
      className={cx('chip', active && 'is-active', disabled && 'is-disabled', className)}
      aria-pressed={active}
      disabled={disabled}
    >
      {prefix && <span className="chip__prefix">{prefix}</span>}
      <span className="chip__label">{label}</span>
      {suffix && <span className="chip__suffix">{suffix}</span>}
    </button>
  );
}
