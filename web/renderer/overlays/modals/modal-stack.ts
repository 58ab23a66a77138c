import { atom, getDefaultStore } from 'jotai';
import type { ComponentType } from 'react';

export type ModalProps = Record<string, unknown>;

export interface ModalEntry {
  name: string;
  props: ModalProps;
}

/** What every registered dialog receives besides its own props. */
export interface ModalViewProps {
  close: () => void;
}

// Dialog views declare their own prop types; the registry only knows them by name.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type ModalView = ComponentType<any>;

export const modalStackAtom = atom<ModalEntry[]>([]);

const registry = new Map<string, ModalView>();

/** Later registrations win per name, so a window can add to or replace the generic dialogs. */
export function registerModals(views: Record<string, ModalView>): void {
  for (const [name, view] of Object.entries(views)) registry.set(name, view);
}

export function getModalView(name: string): ModalView | undefined {
  return registry.get(name);
}

/** One entry per name: a second request for an open dialog is dropped, not queued. */
export function openModal(name: string, props: ModalProps = {}): void {
  const store = getDefaultStore();
  const stack = store.get(modalStackAtom);
  if (stack.some((entry) => entry.name === name)) return;
  store.set(modalStackAtom, [...stack, { name, props }]);
}

/** With a name, every entry of that name goes; without one, the top entry. */
export function closeModal(name?: string): void {
  const store = getDefaultStore();
  const stack = store.get(modalStackAtom);
  if (stack.length === 0) return;
  store.set(
    modalStackAtom,
    name === undefined ? stack.slice(0, -1) : stack.filter((entry) => entry.name !== name),
  );
}
