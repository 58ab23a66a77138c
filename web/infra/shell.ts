// The object the desktop shell injects into the top frame of the app's windows.
export interface UlvoShell {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  // A call whose content travels as raw bytes, the pieces in order; absent in shells that cannot
  // carry a body.
  invokeWithBody?(name: string, args: Record<string, unknown>, body: readonly Uint8Array[]): Promise<unknown>;
  // The raw content of an answer that named a body ticket (and the port it is handed out on, when
  // the answer named one); absent in shells that keep none.
  fetchAnswer?(ticket: string, port?: number): Promise<ArrayBuffer>;
  listen(event: string, callback: (payload: unknown) => void): Promise<() => Promise<void>>;
  emit(event: string, payload: unknown): Promise<void>;
  convertFileSrc(path: string): string;
  // The app's own address for a picture on the web; null (or absent) where the shell offers none.
  convertPictureSrc?(address: string): string | null;
  readonly label: string;
}

declare global {
  interface Window {
    __ULVO_SHELL__?: UlvoShell;
  }
}

export function getShell(): UlvoShell | undefined {
  return typeof window === 'undefined' ? undefined : window.__ULVO_SHELL__;
}
