declare global {
  interface Window {
    __ULVO_READY_AT__?: number;
    __ULVO_STARTUP_MARKS__?: string;
  }
}

// Start-up measurements read when the first frame of the application was rendered.
export function markReady(): void {
  if (window.__ULVO_READY_AT__ === undefined) window.__ULVO_READY_AT__ = Date.now();
}

// Stage times for the start-up benchmark. The first one a page notes has come out up to 150 ms
// early on this web view; the ones after it are right.
const epochNow = () => Math.round(performance.timeOrigin + performance.now());

/** Notes when start-up reached a stage ("name:epochMs", comma-separated) for the start-up benchmark. */
export function markStartupStage(name: string): void {
  const entry = `${name}:${epochNow()}`;
  window.__ULVO_STARTUP_MARKS__ = window.__ULVO_STARTUP_MARKS__
    ? `${window.__ULVO_STARTUP_MARKS__},${entry}`
    : `page:${Math.round(performance.timeOrigin)},${entry}`;
}
