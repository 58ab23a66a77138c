export { QueueDrawer } from './queue-drawer';
export { queueDrawerOpenAtom, toggleQueueDrawer, closeQueueDrawer } from './panel-state';
