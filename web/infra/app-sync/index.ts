export { APP_SYNC_KEY, createAppSyncService } from './main-sync';
export type { AppSyncService, SnapshotProvider } from './main-sync';
export { APP_SYNC_AUXILIARY_KEY, createAppSyncAuxiliaryService } from './auxiliary-sync';
export type { AppSyncAuxiliaryService, StateChangeListener } from './auxiliary-sync';
export { COMMAND_EVENT, STATE_REQUEST_EVENT, STATE_SYNC_EVENT } from './messages';
export type {
  AppCommandMessage,
  AppState,
  AppStateRequestMessage,
  AppStateSyncMessage,
  CommandHandler,
  SyncChannel,
} from './messages';
export { shallowEqual } from './shallow-equal';
export { createTestBus } from './test-bus';
