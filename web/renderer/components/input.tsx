import { useRef, useState, type ChangeEvent, type InputHTMLAttributes, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { X } from 'lucide-react';
import { cx } from '@web/styles';
import './input.css';

export interface InputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'prefix'> {
  prefix?: ReactNode;
  suffix?: ReactNode;
  hasError?: boolean;
  allowClear?: boolean;
  onClear?: () => void;
}

// The clear button has no real input event to pass on, so owners get one that carries just the value.
function clearedEvent(name: string | undefined): ChangeEvent<HTMLInputElement> {
  const target = { value: '', name: name ?? '' };
  return { target, currentTarget: target, type: 'change' } as unknown as ChangeEvent<HTMLInputElement>;
}

export function Input({
  prefix,
  suffix,
  hasError = false,
  disabled = false,
  allowClear = false,
  onClear,
  value,
  defaultValue,
  onChange,
  onFocus,
  onBlur,
  className,
  ...rest
}: InputProps) {
  const { t } = useTranslation();
  const controlled = value !== undefined;
  const [ownText, setOwnText] = useState(() => (defaultValue === undefined ? '' : String(defaultValue)));
  const [focused, setFocused] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const text = controlled ? String(value ?? '') : ownText;

  const change = (event: ChangeEvent<HTMLInputElement>) => {
    if (!controlled) setOwnText(event.target.value);
    onChange?.(event);
  };

  // The button keeps the focus where it was, so a field that was not being edited takes it first:
  // owners that store on blur then store the cleared text when the user moves on.
  const clear = () => {
    if (document.activeElement !== field.current) field.current?.focus();
    if (!controlled) setOwnText('');
    onClear?.();
    onChange?.(clearedEvent(rest.name));
  };

  return (
    <div
      className={cx(
        'input',
        focused && 'is-focused',
        hasError && 'has-error',
        disabled && 'is-disabled',
        className,
      )}
    >
      {prefix && <span className="input__prefix">{prefix}</span>}
      <input
        {...rest}
        ref={field}
        className="input__field"
        value={text}
        disabled={disabled}
        aria-invalid={hasError || undefined}
        onChange={change}
        onFocus={(event) => {
          setFocused(true);
          onFocus?.(event);
        }}
        onBlur={(event) => {
          setFocused(false);
          onBlur?.(event);
        }}
      />
      {allowClear && !disabled && text !== '' && (
        <button
          type="button"
          className="input__clear"
          aria-label={t('common.clear')}
          title={t('common.clear')}
          onMouseDown={(event) => event.preventDefault()}
          onClick={clear}
        >
          <X aria-hidden="true" />
        </button>
      )}
      {suffix && <span className="input__suffix">{suffix}</span>}
    </div>
  );
}
