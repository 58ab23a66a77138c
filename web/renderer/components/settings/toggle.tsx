import type { ReactNode } from 'react';
import { cx } from '@web/styles';

export interface ToggleProps {
  on: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  label?: string;
}

/** A switch; a click reports the opposite of its state. */
export function Toggle({ on, onChange, disabled = false, label }: ToggleProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      className={cx('toggle', on && 'is-on', disabled && 'is-disabled')}
      onClick={() => {
        if (!disabled) onChange(!on);
      }}
    >
      <span className="toggle__thumb" aria-hidden="true" />
    </button>
  );
}

export interface RadioOption<V extends string = string> {
  value: V;
  label: ReactNode;
  icon?: ReactNode;
  disabled?: boolean;
}

export interface RadioGroupProps<V extends string = string> {
  value: V | undefined;
  options: readonly RadioOption<V>[];
  onChange: (value: V) => void;
  label?: string;
}

/** A row of exclusive choices. */
export function RadioGroup<V extends string = string>({
  value,
  options,
  onChange,
  label,
}: RadioGroupProps<V>) {
  return (
    <div role="radiogroup" aria-label={label} className="radio-group">
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="radio"
          aria-checked={option.value === value}
          disabled={option.disabled}
          className={cx(
            'radio-group__option',
            option.value === value && 'is-selected',
            option.disabled && 'is-disabled',
          )}
          onClick={() => {
            if (!option.disabled) onChange(option.value);
          }}
        >
          {option.icon && <span className="radio-group__icon">{option.icon}</span>}
          {option.label}
        </button>
      ))}
    </div>
  );
}
