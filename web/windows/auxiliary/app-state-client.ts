import '@infra/index';
import { useEffect, useState } from 'react';
import {
  APP_SYNC_AUXILIARY_KEY,
  type AppState,
  type AppSyncAuxiliaryService,
  type StateChangeListener,
} from '@infra/app-sync';
import { serviceProxy } from '@infra/registry';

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

// Undefined until the key has arrived from the main window.
export function useAppState<T = unknown>(
  key: string,
  client: AppStateClient = appStateClient,
): T | undefined {
  const [value, setValue] = useState<{ current: T | undefined }>(() => ({
    current: client.getAppState()[key] as T | undefined,
  }));
  useEffect(() => {
    setValue({ current: client.getAppState()[key] as T | undefined });
    return client.onStateChange((_state, changed) => {
      if (Object.hasOwn(changed, key)) setValue({ current: changed[key] as T });
    });
  }, [key, client]);
  return value.current;
}
