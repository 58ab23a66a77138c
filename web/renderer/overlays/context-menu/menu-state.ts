import { atom, getDefaultStore } from 'jotai';
import type { TFunction } from 'i18next';
import type { ReactNode } from 'react';

export interface MenuPosition {
  x: number;
  y: number;
}

export interface MenuAction {
  type?: 'item';
  id: string;
  label: ReactNode;
  icon?: ReactNode;
  danger?: boolean;
  disabled?: boolean;
  onClick?: () => void;
}

export interface MenuSeparator {
  type: 'separator';
  id?: string;
}

export type MenuItem = MenuAction | MenuSeparator;

export interface ContextMenuState {
  name: string;
  position: MenuPosition;
  context?: unknown;
}

/** Builds a menu's items from what was right-clicked; `t` is passed so labels need no hook. */
// Builders declare the context they expect; the registry only knows them by name.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type MenuBuilder = (context: any, t: TFunction) => MenuItem[];

export const contextMenuAtom = atom<ContextMenuState | null>(null);

const registry = new Map<string, MenuBuilder>();

/** Later registrations win per name. */
export function registerContextMenus(builders: Record<string, MenuBuilder>): void {
  for (const [name, builder] of Object.entries(builders)) registry.set(name, builder);
}

export function getMenuBuilder(name: string): MenuBuilder | undefined {
  return registry.get(name);
}

export function openContextMenu(name: string, position: MenuPosition, context?: unknown): void {
  getDefaultStore().set(contextMenuAtom, { name, position, context });
}

export function closeContextMenu(): void {
  getDefaultStore().set(contextMenuAtom, null);
}
