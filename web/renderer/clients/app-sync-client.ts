import { APP_SYNC_KEY, type AppState, type AppSyncService, type CommandHandler } from '@infra/app-sync';
import { serviceProxy } from '@infra/index';

const service = serviceProxy<AppSyncService>(APP_SYNC_KEY);

// The main window's face of the window-to-window sync. Handlers registered here last for the
// page's life, so no unsubscribe is handed back.
export const appSyncClient = {
  syncAppState: (state: AppState) => service.syncAppState(state),
  syncAppStateTo: (target: string, state: AppState) => service.syncAppStateTo(target, state),
  setSnapshotProvider: (provider: () => AppState) => service.setSnapshotProvider(provider),
  onCommand: (command: string, handler: CommandHandler): void => {
    service.onCommand(command, handler);
  },
  sendCommand: (command: string, data?: unknown) => service.sendCommand(command, data),
  onSubscribe: (callback: (keys: string[]) => void) => service.onSubscribe(callback),
};

export type AppSyncClient = typeof appSyncClient;
