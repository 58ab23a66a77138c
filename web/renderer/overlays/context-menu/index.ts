import { buildExampleMenu } from './example-menu';

export {
  openContextMenu,
  closeContextMenu,
  registerContextMenus,
  contextMenuAtom,
  type ContextMenuState,
  type MenuAction,
  type MenuBuilder,
  type MenuItem,
  type MenuPosition,
  type MenuSeparator,
} from './menu-state';
export { ContextMenu, type ContextMenuProps } from './context-menu';
export { ContextMenuHost } from './context-menu-host';
export { MENU_FLOOR_ATTRIBUTE, clampMenuPosition } from './placement';
export { buildExampleMenu, type ExampleMenuContext } from './example-menu';

/** Menus specified alongside the overlay layer; page menus register beside them. */
export const genericContextMenus = { ExampleMenu: buildExampleMenu };
