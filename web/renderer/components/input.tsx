import {
  useLayoutEffect,
  useRef,
  useState,
  type ChangeEvent,
  type InputHTMLAttributes,
  type ReactNode,
} from 'react';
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
  // The field's text lives only in its value property, never in its value attribute, which React
  // keeps equal to the text for a field it controls: a theme's style sheet can select attributes
  // (input[value^="a"]) and so would read passwords, addresses and accounts as they are typed.
  // A controlled owner that refuses a change renders the same text again: this render puts it back.
  const [, setEdits] = useState(0);
  useLayoutEffect(() => {
    if (field.current && field.current.value !== text) field.current.value = text;
  });

  const change = (event: ChangeEvent<HTMLInputElement>) => {
    if (!controlled) setOwnText(event.target.value);
    else setEdits((count) => count + 1);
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
