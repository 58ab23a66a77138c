import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { LoaderCircle } from 'lucide-react';
import { cx } from '@web/styles';
import './button.css';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'icon';
export type ButtonSize = 'sm' | 'md' | 'lg' | 'sq';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  loading?: boolean;
  danger?: boolean;
  icon?: ReactNode;
}

export function Button({
  variant = 'primary',
  size = 'md',
  loading = false,
  disabled = false,
  danger = false,
  icon,
  children,
  className,
  type = 'button',
  ...rest
}: ButtonProps) {
  const inactive = disabled || loading;
  return (
    <button
      {...rest}
      type={type}
      className={cx(
        'btn',
        `btn--${variant}`,
        `btn--${size}`,
        danger && 'btn--danger',
        inactive && 'is-disabled',
        className,
      )}
      disabled={inactive}
      aria-disabled={inactive}
      aria-busy={loading || undefined}
    >
      {loading ? (
        <LoaderCircle className="btn__spinner" aria-hidden="true" />
      ) : (
        icon && <span className="btn__icon">{icon}</span>
      )}
      {children !== undefined && children !== null && children !== false && (
        <span className="btn__label">{children}</span>
      )}
    </button>
  );
}
