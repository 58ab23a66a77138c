// The type tokens name the UI fonts of macOS and Windows after `system-ui`. On Linux none of them
// exists, and the web view looks up every missing name again for each size and weight that needs
// a fallback glyph (all Chinese text does): about 30 ms of the first frame. There the stack is the
// desktop's own UI font and its fallbacks, which is what those names stand for.
const LINUX_STACK = 'system-ui, sans-serif';

/** Sets `--system-font-stack` on the root when the platform has a stack of its own. */
export function applySystemFontStack(root: HTMLElement, userAgent: string): void {
  if (/\bLinux\b/.test(userAgent) && !/\bAndroid\b/.test(userAgent))
    root.style.setProperty('--system-font-stack', LINUX_STACK);
}
