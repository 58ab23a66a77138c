import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { cx } from '@web/styles';
import { formatBinding, recordedKeyNames } from './shortcut-recording';
import './shortcut-cell.css';

export interface ShortcutCellProps {
  /** The keys bound now, or null. */
  keys: readonly string[] | null | undefined;
  disabled?: boolean;
  onRecord: (keys: string[]) => void;
  onClear: () => void;
}

// One binding cell of the shortcut settings: click it (or press Enter on it), then press the keys.
export function ShortcutCell({ keys, disabled = false, onRecord, onClear }: ShortcutCellProps) {
  const { t } = useTranslation();
  const [recording, setRecording] = useState(false);
  const cell = useRef<HTMLDivElement>(null);
  // Turning shortcuts off ends a recording for good: turning them back on must not resume it.
  if (disabled && recording) setRecording(false);
  const active = recording && !disabled;

  const stop = () => {
    setRecording(false);
    cell.current?.blur();
  };

  useEffect(() => {
    if (!active) return;
    // Captured before anything else in the window, so no shortcut or field sees the press.
    const capture = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (event.key === 'Escape') {
        stop();
        return;
      }
      const names = recordedKeyNames(event);
      if (!names) return;
      onRecord(names);
      stop();
    };
    window.addEventListener('keydown', capture, true);
    return () => window.removeEventListener('keydown', capture, true);
  }, [active, onRecord]);

  const start = () => {
    if (!disabled && !recording) setRecording(true);
  };
  const onKeyDown = (event: ReactKeyboardEvent) => {
    if (event.key === 'Enter') start();
  };
  const shown = formatBinding(keys);

  return (
    <div
      ref={cell}
      className={cx('shortcut-cell', active && 'is-active', disabled && 'is-disabled')}
      role="button"
      tabIndex={disabled ? -1 : 0}
      aria-disabled={disabled}
      onClick={start}
      onKeyDown={onKeyDown}
      onBlur={(event) => {
        if (recording && !event.currentTarget.contains(event.relatedTarget as Node | null))
          setRecording(false);
      }}
    >
      <span className="shortcut-cell__keys">
        {active ? t('settings.shortcut.recording') : (shown ?? t('settings.shortcut.not_set'))}
      </span>
      {active ? (
        <button
          type="button"
          className="shortcut-cell__action"
          onClick={(event) => {
            event.stopPropagation();
            stop();
          }}
        >
          {t('settings.shortcut.cancel')}
        </button>
      ) : (
        shown &&
        !disabled && (
          <button
            type="button"
            className="shortcut-cell__action"
            onClick={(event) => {
              event.stopPropagation();
              onClear();
            }}
          >
            {t('settings.shortcut.clear')}
          </button>
        )
      )}
    </div>
  );
}
