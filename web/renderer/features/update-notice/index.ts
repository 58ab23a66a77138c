export {
  UPDATE_MODAL,
  checkAppUpdateOnStartup,
  clearPendingUpdate,
  getSkipVersion,
  isSkipped,
  pendingUpdateAtom,
  setSkipVersion,
  type StartupCheckPort,
} from './pending-update';
export { UpdateBadge } from './update-badge';
