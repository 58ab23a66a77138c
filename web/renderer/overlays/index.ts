export * from './modals';
export * from './context-menu';
export * from './toasts';
export * from './drawer';
export { OverlayHosts } from './overlay-hosts';
