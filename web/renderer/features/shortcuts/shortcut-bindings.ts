// Turning stored key names into the bindings the key matcher understands.

// The actions a shortcut can send, in the order the settings page lists them.
export const SHORTCUT_ACTIONS = [
  'play/pause',
  'skip-next',
  'skip-previous',
  'volume-up',
  'volume-down',
  'toggle-desktop-lyric',
  'like/dislike',
  'toggle-minimode',
] as const;

export type ShortcutAction = (typeof SHORTCUT_ACTIONS)[number];

// Stored under "shortCut.shortcuts": entries may carry other scopes; only `local` is read here.
export interface ShortcutEntry {
  local?: string[] | null;
  [scope: string]: unknown;
}
export type ShortcutTable = Record<string, ShortcutEntry | null | undefined>;

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The stored table, or null when what is stored is not one (a list, a text, a number). */
export function asShortcutTable(value: unknown): ShortcutTable | null {
  return isPlainObject(value) ? (value as ShortcutTable) : null;
}

/**
 * The key names bound to the action, or null when there is no binding. A binding stored in any
 * other shape (one text "Ctrl+P", a number, a list holding other things) reads as absent, so the
 * user can record it again.
 */
export function localKeysOf(table: unknown, action: string): string[] | null {
  const entry = asShortcutTable(table)?.[action];
  if (!isPlainObject(entry)) return null;
  const keys = entry.local;
  return Array.isArray(keys) && keys.every((key) => typeof key === 'string') ? keys : null;
}

export type Modifier = 'Control' | 'Alt' | 'Shift' | 'Meta';

// Command on Apple systems, Control everywhere else.
export function platformModifier(platform: string = navigatorPlatform()): Modifier {
  return /Mac|iPod|iPhone|iPad/.test(platform) ? 'Meta' : 'Control';
}

function navigatorPlatform(): string {
  return typeof navigator === 'object' ? navigator.platform : '';
}

const MODIFIER_ALIASES: Record<string, Modifier | 'platform'> = {
  ctrl: 'Control',
  control: 'Control',
  alt: 'Alt',
  option: 'Alt',
  shift: 'Shift',
  meta: 'Meta',
  cmd: 'Meta',
  command: 'Meta',
  super: 'Meta',
  cmdorctrl: 'platform',
  commandorcontrol: 'platform',
};

const KEY_ALIASES: Record<string, string> = {
  return: 'Enter',
  enter: 'Enter',
  backspace: 'Backspace',
  delete: 'Delete',
  del: 'Delete',
  tab: 'Tab',
  escape: 'Escape',
  esc: 'Escape',
  space: 'Space',
  up: 'ArrowUp',
  down: 'ArrowDown',
  left: 'ArrowLeft',
  right: 'ArrowRight',
  pageup: 'PageUp',
  pagedown: 'PageDown',
  home: 'Home',
  end: 'End',
  mediaplaypause: 'MediaPlayPause',
  mediastop: 'MediaStop',
  medianexttrack: 'MediaTrackNext',
  mediaprevioustrack: 'MediaTrackPrevious',
  volumeup: 'AudioVolumeUp',
  volumedown: 'AudioVolumeDown',
  volumemute: 'AudioVolumeMute',
  plus: '+',
  numadd: '+',
  numsub: '-',
  numdec: '.',
  nummult: '*',
  numdiv: '/',
};

// Builds a binding from key names joined by "+": modifiers in the order written, then the key.
// Empty when nothing but modifiers is left.
export function normalizeBinding(text: string, modifier: Modifier = platformModifier()): string {
  // A written blank is the space bar; the matcher would otherwise read it as a key sequence.
  const parts = text
    .replaceAll(' ', 'Space')
    .split('+')
    .map((part) => part.trim())
    .filter((part) => part !== '');
  // The plus key itself ("+", "Shift++") would vanish in the split.
  const trimmed = text.trim();
  if (trimmed === '+' || trimmed.endsWith('++')) parts.push('+');
  const modifiers: Modifier[] = [];
  let key: string | null = null;
  for (const part of parts) {
    const alias = MODIFIER_ALIASES[part.toLowerCase()];
    if (alias) modifiers.push(alias === 'platform' ? modifier : alias);
    else key = part;
  }
  if (key === null) return '';
  let named = KEY_ALIASES[key.toLowerCase()] ?? key;
  if (/^[A-Za-z]$/.test(named)) named = named.toLowerCase();
  return [...modifiers, named].join('+');
}

// The binding of each action with a recorded `local` list; a binding claimed twice goes to the
// action that comes later in the table.
export function localBindings(
  table: ShortcutTable,
  modifier: Modifier = platformModifier(),
): Map<string, string> {
  const bindings = new Map<string, string>();
  for (const action of Object.keys(table)) {
    const keys = localKeysOf(table, action);
    if (!keys || keys.length === 0) continue;
    const binding = normalizeBinding(keys.join('+'), modifier);
    if (binding === '') continue;
    bindings.delete(binding);
    bindings.set(binding, action);
  }
  return bindings;
}
