import type { MenuPosition } from './menu-state';

export const MENU_EDGE_GAP = 4;

/** Marks a bar along the bottom of the window (the player bar) that menus open above, not over. */
export const MENU_FLOOR_ATTRIBUTE = 'data-context-menu-floor';

interface Size {
  width: number;
  height: number;
}

/**
 * Places a measured menu inside the window: one that would pass the right edge ends 4 px inside it;
 * one that would reach below `floor` (the window's bottom, or the top of a bar along it) opens
 * upward from the pointer; and no edge comes closer than 4 px to the top or left.
 */
export function clampMenuPosition(
  requested: MenuPosition,
  menu: Size,
  viewport: Size,
  floor: number = viewport.height,
): MenuPosition {
  let { x, y } = requested;
  if (x + menu.width > viewport.width) x = viewport.width - menu.width - MENU_EDGE_GAP;
  if (y + menu.height > floor) y = requested.y - menu.height;
  return { x: Math.max(x, MENU_EDGE_GAP), y: Math.max(y, MENU_EDGE_GAP) };
}

/** The lowest line a menu opened at `pointerY` may reach: the top of a bar below the pointer, else the window's bottom. */
export function menuFloor(pointerY: number, viewportHeight: number): number {
  let floor = viewportHeight;
  for (const bar of document.querySelectorAll(`[${MENU_FLOOR_ATTRIBUTE}]`)) {
    const box = bar.getBoundingClientRect();
    if (box.height > 0 && box.top > pointerY && box.top < floor) floor = box.top;
  }
  return floor;
}
