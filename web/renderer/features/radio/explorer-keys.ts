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
const EDITABLE = 'input, textarea, select, [contenteditable=""], [contenteditable="true"]';
const INTERACTIVE =
  'input, textarea, select, button, a[href], [role="button"], [contenteditable=""], [contenteditable="true"]';

function within(target: EventTarget | null, selector: string): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest(selector) !== null;
}

export function radioKeyAction(event: KeyLike, context: KeyContext): KeyAction | null {
  if (event.isComposing || event.keyCode === IME_KEY_CODE) return null;
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  if (event.key === 'Escape') {
    if (context.panelOpen) return 'close-panel';
    // A button keeps its focus after a click: Escape there still closes the drawer it opened.
    if (within(event.target, EDITABLE)) return null;
    if (context.favouritesOpen) return 'close-favourites';
    return context.historyOpen ? 'close-history' : 'leave';
  }
  if (within(event.target, INTERACTIVE)) return null;
  switch (event.key) {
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
