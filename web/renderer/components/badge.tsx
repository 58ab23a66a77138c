import type { HTMLAttributes } from 'react';
import { cx } from '@web/styles';
import './badge.css';

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement> {
  variant?: 'outline' | 'filled' | 'tint';
  colorScheme?: 'default' | 'warn' | 'danger';
}

export function Badge({ variant = 'outline', colorScheme = 'default', className, ...rest }: BadgeProps) {
  return <span {...rest} className={cx('badge', `badge--${variant}`, `badge--${colorScheme}`, className)} />;
}
