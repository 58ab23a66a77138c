export { appStateClient, createAppStateClient, useAppState } from './app-state-client';
export type { AppStateClient } from './app-state-client';
export { setupAuxiliaryWindow } from './setup-auxiliary-window';
export type { AuxiliaryWindowName } from './setup-auxiliary-window';
export { ConfigSaveNotice } from './config-save-notice';
