export { installBackdrop } from './backdrop';
export { afterFirstFrame } from './first-frame';
export { bootstrapMainWindow } from './main-bootstrap';
export { runPageLoad } from './page-load';
export { createMainRouter } from './router';
export { registerPlayerPanels } from './player-bar';
export { openFullscreenPlayer, toggleQueueDrawer } from './lazy-panels';
export {
  FAVORITE_SHEET_ID,
  ROUTES,
  ROUTE_NAMES,
  STARTUP_PAGES,
  routePath,
  startupPagePath,
  type RouteName,
  type RouteParams,
  type StartupPage,
} from './routes';
export { leavePage } from './way-back';
export { DRAG_REGION_ATTRIBUTE, closeMainWindow, windowCommand } from './window-commands';
