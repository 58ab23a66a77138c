import { useState } from 'react';
import { cx } from '@web/styles';

export const COLOUR_SWATCHES = ['#ffffff', '#34d399', '#a78bfa', '#f472b6', '#60a5fa', '#facc15', '#f97316'];

export interface ColourPickerProps {
  value: string;
  onChange: (colour: string) => void;
  label?: string;
}

/** A colour field that reports when it loses focus, and swatches that report at once. */
export function ColourPicker({ value, onChange, label }: ColourPickerProps) {
  const [draft, setDraft] = useState(value);
  const [shown, setShown] = useState(value);
  // A new stored value replaces whatever was being edited.
  if (shown !== value) {
    setShown(value);
    setDraft(value);
  }
  return (
    <div className="colour-picker">
      <input
        type="color"
        className="colour-picker__field"
        aria-label={label}
        value={draft}
        onChange={(event) => setDraft(event.target.value)}
        onBlur={() => {
          if (draft !== value) onChange(draft);
        }}
      />
      {COLOUR_SWATCHES.map((colour) => (
        <button
          key={colour}
          type="button"
          aria-label={colour}
          data-colour={colour}
          aria-pressed={colour === value}
          className={cx('colour-picker__swatch', colour === value && 'is-selected')}
          style={{ background: colour }}
          onClick={() => onChange(colour)}
        />
      ))}
    </div>
  );
}
