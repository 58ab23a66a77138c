import { createCommandRouter } from './command-router';
import {
  COMMAND_EVENT,
  STATE_REQUEST_EVENT,
  STATE_SYNC_EVENT,
  bridgeChannel,
  send,
  type AppCommandMessage,
  type AppState,
  type AppStateSyncMessage,
  type CommandHandler,
  type SyncChannel,
} from './messages';

export const APP_SYNC_KEY = '@infra/app-sync' as const;

export type SnapshotProvider = () => AppState;

const MAIN = 'main';

// The main window's side: it alone owns the player, publishes its state and carries out commands.
export function createAppSyncService(channel: SyncChannel = bridgeChannel()) {
  let provider: SnapshotProvider | null = null;
  let requestWaiting = false;
  const commands = createCommandRouter(channel, () => true);

  function publish(state: AppState, full: boolean): void {
    const message: AppStateSyncMessage = { v: 1, from: MAIN, full, state };
    send(channel, STATE_SYNC_EVENT, message);
  }

  function answerRequest(current: SnapshotProvider): void {
    requestWaiting = false;
    let snapshot: AppState;
    try {
      snapshot = current();
    } catch (error) {
      console.error('[appSync] snapshot provider error:', error);
      return;
    }
    publish(snapshot, true);
  }

  channel
    .listen(STATE_REQUEST_EVENT, () => {
      if (provider) answerRequest(provider);
      else requestWaiting = true;
    })
    .catch(() => {});

  return {
    syncAppState(state: AppState): void {
      publish(state, false);
    },
    // Every window receives every event; the target only documents the caller's intent.
    syncAppStateTo(_target: string, state: AppState): void {
      publish(state, false);
    },
    setSnapshotProvider(next: SnapshotProvider): void {
      provider = next;
      if (requestWaiting) answerRequest(next);
    },
    onCommand(command: string, handler: CommandHandler): () => void {
      return commands.onCommand(command, handler);
    },
    // Reaches the main window's own handlers too: the in-app shortcuts rely on that.
    sendCommand(command: string, data?: unknown): void {
      const message: AppCommandMessage = { v: 1, from: MAIN, command, data };
      send(channel, COMMAND_EVENT, message);
    },
    onSubscribe(_callback: (keys: string[]) => void): () => void {
      return () => {};
    },
  };
}

export type AppSyncService = ReturnType<typeof createAppSyncService>;
