declare global {
  interface Window {
    __ULVO_READY_AT__?: number;
  }
}

// Start-up measurements read when the first frame of the application was rendered.
export function markReady(): void {
  if (window.__ULVO_READY_AT__ === undefined) window.__ULVO_READY_AT__ = Date.now();
}
