import { atom, getDefaultStore } from 'jotai';

export const queueDrawerOpenAtom = atom(false);

export function toggleQueueDrawer(): void {
  const store = getDefaultStore();
  store.set(queueDrawerOpenAtom, !store.get(queueDrawerOpenAtom));
}

export function closeQueueDrawer(): void {
  getDefaultStore().set(queueDrawerOpenAtom, false);
}
