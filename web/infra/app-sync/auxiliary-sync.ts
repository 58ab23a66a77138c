import { createCommandRouter } from './command-router';
import {
  COMMAND_EVENT,
  STATE_REQUEST_EVENT,
  STATE_SYNC_EVENT,
  bridgeChannel,
  send,
  type AppCommandMessage,
  type AppState,
  type AppStateRequestMessage,
  type AppStateSyncMessage,
  type CommandHandler,
  type SyncChannel,
} from './messages';
import { shallowEqual } from './shallow-equal';

export const APP_SYNC_AUXILIARY_KEY = '@infra/app-sync-auxiliary' as const;

export type StateChangeListener = (state: AppState, changed: AppState) => void;

// The lyric and mini-mode windows' side: a local copy of what the main window publishes.
export function createAppSyncAuxiliaryService(channel: SyncChannel = bridgeChannel()) {
  const label = channel.label;
  const state: AppState = {};
  const listeners = new Set<StateChangeListener>();
  const subscribedKeys = new Set<string>();
  let listening = false;
  let requestWaiting = false;
  const commands = createCommandRouter(channel, (from) => from !== label);

  function requestSnapshot(): void {
    if (!listening) {
      requestWaiting = true;
      return;
    }
    requestWaiting = false;
    const message: AppStateRequestMessage = { v: 1, from: label };
    send(channel, STATE_REQUEST_EVENT, message);
  }

  function notify(changed: AppState): void {
    for (const listener of Array.from(listeners)) {
      try {
        listener(state, changed);
      } catch (error) {
        console.error('[appSync] state listener error:', error);
      }
    }
  }

  function merge(message: AppStateSyncMessage | null): void {
    if (!message || !message.state || typeof message.state !== 'object' || message.from === label) return;
    const changed: AppState = {};
    let any = false;
    for (const [key, value] of Object.entries(message.state)) {
      if (shallowEqual(state[key], value)) continue;
      state[key] = value;
      changed[key] = value;
      any = true;
    }
    if (any) notify(changed);
  }

  channel
    .listen<AppStateSyncMessage | null>(STATE_SYNC_EVENT, merge)
    .then(() => {
      listening = true;
      if (requestWaiting || subscribedKeys.size > 0) requestSnapshot();
    })
    .catch(() => {});

  return {
    subscribeAppState(keys: string[]): void {
      keys.forEach((key) => subscribedKeys.add(key));
      if (keys.some((key) => !Object.hasOwn(state, key))) requestSnapshot();
    },
    // The live object: later publications change it in place.
    getAppState(): AppState {
      return state;
    },
    onStateChange(listener: StateChangeListener): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    sendCommand(command: string, data?: unknown): void {
      const message: AppCommandMessage = { v: 1, from: label, command, data };
      send(channel, COMMAND_EVENT, message);
    },
    onCommand(command: string, handler: CommandHandler): () => void {
      return commands.onCommand(command, handler);
    },
  };
}

export type AppSyncAuxiliaryService = ReturnType<typeof createAppSyncAuxiliaryService>;
