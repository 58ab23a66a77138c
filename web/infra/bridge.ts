import { getShell } from './shell';

export type Unlisten = () => Promise<void>;

const noop: Unlisten = async () => {};

export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const shell = getShell();
  if (!shell) {
    console.warn('[TauriBridge] Environment is not Tauri, skip invoke: ' + command, args);
    return Promise.resolve(null as T);
  }
  return shell.invoke(command, args ?? {}) as Promise<T>;
}

export async function listen<T = unknown>(event: string, callback: (payload: T) => void): Promise<Unlisten> {
  const shell = getShell();
  if (!shell) return noop;
  let remove: Unlisten;
  try {
    // The callback's result goes back to the shell: before quitting it waits for returned promises.
    remove = await shell.listen(event, (payload) => callback(payload as T));
  } catch (error) {
    console.error('[TauriBridge] Failed to listen event ' + event + ':', error);
    return noop;
  }
  return async () => {
    try {
      await remove();
    } catch (error) {
      console.error('[TauriBridge] Failed to unlisten event ' + event + ':', error);
    }
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  const shell = getShell();
  if (!shell) return;
  try {
    await shell.emit(event, payload === undefined ? null : payload);
  } catch (error) {
    console.error('[TauriBridge] Failed to emit event ' + event + ':', error);
  }
}

const currentLabel: string = getShell()?.label || 'main';

export function getCurrentWindowLabel(): string {
  return currentLabel;
}
