import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { cx } from '@web/styles';
import { listPlacement, scrollingAncestors, visibleBand, type Placement } from './select-placement';

export interface SelectOption<V extends string = string> {
  value: V;
  label: string;
  disabled?: boolean;
}

export interface SettingsSelectProps<V extends string = string> {
  value: V | undefined;
  options: readonly SelectOption<V>[];
  onChange: (value: V) => void;
  placeholder?: string;
  disabled?: boolean;
  /** Names the list for assistive technology (the row's label). */
  label?: string;
}

function usePlacement(open: boolean, trigger: React.RefObject<HTMLButtonElement | null>, count: number) {
  const [placement, setPlacement] = useState<Placement | null>(null);
  useLayoutEffect(() => {
    const element = trigger.current;
    if (!open || !element) return;
    const place = () => {
      const rect = element.getBoundingClientRect();
      setPlacement(listPlacement(rect, visibleBand(element), count));
    };
    place();
    const scrollers = scrollingAncestors(element);
    window.addEventListener('resize', place);
    scrollers.forEach((node) => node.addEventListener('scroll', place));
    return () => {
      window.removeEventListener('resize', place);
      scrollers.forEach((node) => node.removeEventListener('scroll', place));
    };
  }, [open, trigger, count]);
  return placement;
}

export function SettingsSelect<V extends string = string>({
  value,
  options,
  onChange,
  placeholder,
  disabled = false,
  label,
}: SettingsSelectProps<V>) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const placement = usePlacement(open, trigger, options.length);
  const chosen = options.find((option) => option.value === value);

  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    const frame = requestAnimationFrame(() =>
      list.current?.querySelector('.is-selected')?.scrollIntoView({ block: 'nearest' }),
    );
    document.addEventListener('mousedown', outside);
    document.addEventListener('keydown', escape);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('mousedown', outside);
      document.removeEventListener('keydown', escape);
    };
  }, [open]);

  return (
    <div ref={root} className={cx('setting-select', open && 'is-open', disabled && 'is-disabled')}>
      <button
        ref={trigger}
        type="button"
        className="setting-select__trigger"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={label}
        disabled={disabled}
        onClick={() => setOpen((was) => !was)}
      >
        <span className={cx('setting-select__value', !chosen && 'is-placeholder')}>
          {chosen ? chosen.label : (placeholder ?? t('settings.select_placeholder'))}
        </span>
        <span className={cx('setting-select__arrow', open && 'is-open')} aria-hidden="true">
          ▼
        </span>
      </button>
      {open && (
        <ul
          ref={list}
          role="listbox"
          aria-label={label}
          className={cx('setting-select__list', placement?.upwards && 'is-upwards')}
          style={placement ? { maxHeight: placement.maxHeight } : undefined}
        >
          {options.map((option) => (
            <li
              key={option.value}
              role="option"
              aria-selected={option.value === value}
              aria-disabled={option.disabled || undefined}
              data-value={option.value}
              className={cx(
                'setting-select__option',
                option.value === value && 'is-selected',
                option.disabled && 'is-disabled',
              )}
              onClick={() => {
                if (option.disabled) return;
                onChange(option.value);
                setOpen(false);
              }}
            >
              {option.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
