// The selected pack as every window applies it: the selection and its CSS in localStorage (shared
// by the windows), and the style element that carries the CSS.
import { localJsonStore } from '../storage';
import type { ThemePackCache, ThemePackSelection } from './types';

export const CACHE_KEY = 'themepack-cache';
export const SELECTION_KEY = 'themepack-selection';
const STYLE_ID = 'themepack-style';

function isSelection(value: unknown): value is ThemePackSelection {
  const record = value as Partial<ThemePackSelection> | null;
  return !!record && typeof record.path === 'string' && typeof record.hash === 'string';
}

export function readSelection(): ThemePackSelection | null {
  const value = localJsonStore.get<unknown>(SELECTION_KEY);
  return isSelection(value) ? { path: value.path, hash: value.hash } : null;
}

/** The cached CSS, only when it belongs to the current selection. */
export function readCache(selection = readSelection()): ThemePackCache | null {
  if (!selection) return null;
  const cache = localJsonStore.get<ThemePackCache>(CACHE_KEY);
  if (!isSelection(cache) || typeof cache.css !== 'string') return null;
  return cache.path === selection.path && cache.hash === selection.hash ? cache : null;
}

// The small selection is written first: when the CSS no longer fits, the selection survives and a
// window that finds no matching CSS loads the pack itself.
export function writeCache(cache: ThemePackCache): void {
  localJsonStore.set(SELECTION_KEY, { path: cache.path, hash: cache.hash });
  try {
    localJsonStore.set(CACHE_KEY, cache);
  } catch (error) {
    localJsonStore.remove(CACHE_KEY);
    console.warn('[themepack] theme cache not saved:', error);
  }
}

export function clearCache(): void {
  localJsonStore.remove(SELECTION_KEY);
  localJsonStore.remove(CACHE_KEY);
}

export function applyCss(css: string): void {
  const put = () => {
    let element = document.getElementById(STYLE_ID);
    if (!element) {
      element = document.createElement('style');
      element.id = STYLE_ID;
    }
    element.textContent = css;
    // Last in the head, so that the pack's rules win over the app's own sheets of equal weight.
    document.head.appendChild(element);
  };
  if (document.head) put();
  else document.addEventListener('DOMContentLoaded', put, { once: true });
}

export function removeCss(): void {
  document.getElementById(STYLE_ID)?.remove();
}
