import { emit, getCurrentWindowLabel, listen, type Unlisten } from '../bridge';

export const STATE_SYNC_EVENT = 'tauri-app-state-sync';
export const STATE_REQUEST_EVENT = 'tauri-app-state-request';
export const COMMAND_EVENT = 'tauri-command';

export type AppState = Record<string, unknown>;

export interface AppStateSyncMessage {
  v: 1;
  from: string;
  full: boolean;
  state: AppState;
}

export interface AppStateRequestMessage {
  v: 1;
  from: string;
}

export interface AppCommandMessage {
  v: 1;
  from: string;
  command: string;
  data?: unknown;
}

export type CommandHandler = (data: unknown, from: string) => void;

// What the sync needs from the bridge; tests put several windows on one fake channel.
export interface SyncChannel {
  readonly label: string;
  listen<T>(event: string, callback: (payload: T) => void): Promise<Unlisten>;
  emit(event: string, payload: unknown): Promise<void>;
}

export function bridgeChannel(): SyncChannel {
  return { label: getCurrentWindowLabel(), listen, emit };
}

// Publications are fire-and-forget: a lost one is repaired by the next.
export function send(channel: SyncChannel, event: string, payload: unknown): void {
  channel.emit(event, payload).catch(() => {});
}
