import { atom, getDefaultStore } from 'jotai';

export const fullscreenPlayerOpenAtom = atom(false);

export function openFullscreenPlayer(): void {
  getDefaultStore().set(fullscreenPlayerOpenAtom, true);
}

export function closeFullscreenPlayer(): void {
  getDefaultStore().set(fullscreenPlayerOpenAtom, false);
}
