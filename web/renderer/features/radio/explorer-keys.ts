// What a key press on the radio page asks for. Escape unwinds the open layers one at a time
// before it leaves the page; the other keys stay out of fields and buttons.
export type KeyAction =
  | 'close-panel'
  | 'close-favourites'
  | 'close-history'
  | 'leave'
  | 'search'
  | 'view'
  | 'favourite'
  | 'lock'
  | 'play'
  | 'previous'
  | 'next';

export interface KeyContext {
  panelOpen: boolean;
  favouritesOpen: boolean;
  historyOpen: boolean;
  international: boolean;
}

export interface KeyLike {
  key: string;
  isComposing?: boolean;
  keyCode?: number;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  target: EventTarget | null;
}

const IME_KEY_CODE = 229;
const INTERACTIVE =
  'input, textarea, select, button, a[href], [role="button"], [contenteditable=""], [contenteditable="true"]';

function inControl(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest(INTERACTIVE) !== null;
}

export function radioKeyAction(event: KeyLike, context: KeyContext): KeyAction | null {
  if (event.isComposing || event.keyCode === IME_KEY_CODE) return null;
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  if (event.key === 'Escape' && context.panelOpen) return 'close-panel';
  if (inControl(event.target)) return null;
  switch (event.key) {
    case 'Escape':
      if (context.favouritesOpen) return 'close-favourites';
      return context.historyOpen ? 'close-history' : 'leave';
    case '/':
      return 'search';
    case 'g':
    case 'G':
      return context.international ? 'view' : null;
    case 'f':
    case 'F':
      return 'favourite';
    case 'l':
    case 'L':
      return 'lock';
    case ' ':
      return 'play';
    case 'ArrowLeft':
      return 'previous';
    case 'ArrowRight':
      return 'next';
    default:
      return null;
  }
}
