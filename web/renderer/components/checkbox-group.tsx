import type { ReactNode } from 'react';
import { Check } from 'lucide-react';
import { cx } from '@web/styles';
import './checkbox-group.css';

export interface CheckboxOption<V extends string | number = string> {
  value: V;
  label: ReactNode;
  icon?: ReactNode;
  disabled?: boolean;
}

export interface CheckboxGroupProps<V extends string | number = string> {
  value: V[];
  options: CheckboxOption<V>[];
  onChange: (value: V[]) => void;
  disabled?: boolean;
  className?: string;
}

// A chosen value is removed; any other is appended, so the list keeps the order of choosing.
export function toggledValue<V>(chosen: V[], value: V): V[] {
  return chosen.includes(value) ? chosen.filter((v) => v !== value) : [...chosen, value];
}

export function CheckboxGroup<V extends string | number = string>({
  value,
  options,
  onChange,
  disabled = false,
  className,
}: CheckboxGroupProps<V>) {
  return (
    <div role="group" className={cx('checkbox-group', disabled && 'is-disabled', className)}>
      {options.map((option) => {
        const checked = value.includes(option.value);
        const inactive = disabled || option.disabled;
        return (
          <button
            key={String(option.value)}
            type="button"
            role="checkbox"
            aria-checked={checked}
            disabled={inactive}
            className={cx('checkbox-group__item', checked && 'is-checked', inactive && 'is-disabled')}
            onClick={() => {
              if (!inactive) onChange(toggledValue(value, option.value));
            }}
          >
            <span className="checkbox-group__box" aria-hidden="true">
              {checked && <Check />}
            </span>
            {option.icon && <span className="checkbox-group__icon">{option.icon}</span>}
            <span className="checkbox-group__label">{option.label}</span>
          </button>
        );
      })}
    </div>
  );
}
