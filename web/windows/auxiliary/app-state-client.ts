import { useCallback, useSyncExternalStore } from 'react';
import {
  APP_SYNC_AUXILIARY_KEY,
  type AppState,
  type AppSyncAuxiliaryService,
  type StateChangeListener,
} from '@infra/app-sync';
import { serviceProxy } from '@infra/index';

// An auxiliary window's view of the main window: its published state, and commands to it.
export function createAppStateClient(service: AppSyncAuxiliaryService) {
  return {
    sendCommand: (command: string, data?: unknown) => service.sendCommand(command, data),
    subscribeAppState: (keys: string[]) => service.subscribeAppState(keys),
    getAppState: (): AppState => service.getAppState(),
    onStateChange: (listener: StateChangeListener) => service.onStateChange(listener),
  };
}

export type AppStateClient = ReturnType<typeof createAppStateClient>;

export const appStateClient = createAppStateClient(
  serviceProxy<AppSyncAuxiliaryService>(APP_SYNC_AUXILIARY_KEY),
);

// Undefined until the key has arrived from the main window. Published values are replaced
// whole, never changed in place, so the value itself tells React whether anything changed.
export function useAppState<T = unknown>(
  key: string,
  client: AppStateClient = appStateClient,
): T | undefined {
  const subscribe = useCallback(
    (onChange: () => void) =>
      client.onStateChange((_state, changed) => {
        if (Object.hasOwn(changed, key)) onChange();
      }),
    [key, client],
  );
  return useSyncExternalStore(subscribe, () => client.getAppState()[key] as T | undefined);
}
