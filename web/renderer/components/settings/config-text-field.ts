import { useState } from 'react';
import { useAppConfig } from '@web/renderer/clients';

/** The stored value as the text a field shows. */
export function storedText(value: unknown): string {
  if (value === undefined || value === null) return '';
  return typeof value === 'string' ? value : String(value);
}

export interface ConfigTextField {
  text: string;
  onChange: (text: string) => void;
  onFocus: () => void;
  onBlur: () => void;
}

/**
 * A text field bound to one key: it follows the stored value until the user edits, and stores its
 * text (always as text, so a port stays "7890") when it loses focus with something new.
 */
export function useConfigTextField(key: string): ConfigTextField {
  const [stored, store] = useAppConfig<unknown>(key);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  const shownStored = storedText(stored);
  return {
    text: editing ? draft : shownStored,
    onChange: (text) => {
      setEditing(true);
      setDraft(text);
    },
    onFocus: () => {
      setDraft(shownStored);
      setEditing(true);
    },
    onBlur: () => {
      setEditing(false);
      if (draft !== shownStored) store(draft);
    },
  };
}
