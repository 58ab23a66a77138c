import type { MenuPosition } from './menu-state';

export const MENU_EDGE_GAP = 4;

interface Size {
  width: number;
  height: number;
}

/** Moves a measured menu back inside the window, keeping it at least 4 px from every edge it passed. */
export function clampMenuPosition(requested: MenuPosition, menu: Size, viewport: Size): MenuPosition {
  let { x, y } = requested;
  if (x + menu.width > viewport.width) x = viewport.width - menu.width - MENU_EDGE_GAP;
  if (y + menu.height > viewport.height) y = viewport.height - menu.height - MENU_EDGE_GAP;
  return { x: Math.max(x, MENU_EDGE_GAP), y: Math.max(y, MENU_EDGE_GAP) };
}
