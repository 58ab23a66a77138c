// What the shortcut settings record and how they show a binding.
import type { ShortcutEntry, ShortcutTable } from './shortcut-bindings';

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_KEYS = new Set(['Control', 'Meta', 'Alt', 'Shift']);

// The names a key press records, or null while only modifiers are held.
export function recordedKeyNames(press: KeyPress): string[] | null {
  if (MODIFIER_KEYS.has(press.key) || press.key === '' || press.key === 'Unidentified') return null;
  const names: string[] = [];
  if (press.ctrlKey || press.metaKey) names.push('CmdOrCtrl');
  if (press.altKey) names.push('Alt');
  if (press.shiftKey) names.push('Shift');
  names.push(press.key.length === 1 ? press.key.toUpperCase() : press.key);
  return names;
}

// An entry stored in another shape than an object is replaced, not spread letter by letter.
const entryOf = (entry: unknown): ShortcutEntry =>
  typeof entry === 'object' && entry !== null && !Array.isArray(entry) ? (entry as ShortcutEntry) : {};

const sameKeys = (a: unknown, b: readonly string[]) =>
  Array.isArray(a) && a.length === b.length && a.every((name, index) => name === b[index]);

// The stored table with `keys` bound to `action` in `scope`; any other action of that scope that
// held the same keys loses them.
export function withRecordedBinding(
  table: ShortcutTable | null | undefined,
  action: string,
  keys: readonly string[],
  scope = 'local',
): ShortcutTable {
  const next: ShortcutTable = {};
  for (const [name, entry] of Object.entries(table ?? {})) {
    next[name] = entry && sameKeys(entry[scope], keys) ? { ...entry, [scope]: null } : entry;
  }
  next[action] = { ...entryOf(next[action]), [scope]: [...keys] };
  return next;
}

export function withClearedBinding(
  table: ShortcutTable | null | undefined,
  action: string,
  scope = 'local',
): ShortcutTable {
  return { ...(table ?? {}), [action]: { ...entryOf(table?.[action]), [scope]: null } };
}

const DISPLAY_NAMES: Record<string, string> = {
  CmdOrCtrl: 'Ctrl',
  Control: 'Ctrl',
  Meta: 'Win',
  ' ': 'Space',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  Escape: 'Esc',
  Delete: 'Del',
  Backspace: '⌫',
};

// Null when the action has no binding: the caller shows its "not set" text.
export function formatBinding(keys: readonly string[] | null | undefined): string | null {
  if (!keys || keys.length === 0) return null;
  return keys.map((name) => DISPLAY_NAMES[name] ?? name).join(' + ');
}
