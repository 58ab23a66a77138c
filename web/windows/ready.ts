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

// The first Date.now() of a page answers with the time the document was created, not the time
// of the call; the performance clock does not.
const epochNow = () => Math.round(performance.timeOrigin + performance.now());

/** Notes when start-up reached a stage ("name:epochMs", comma-separated) for the start-up benchmark. */
export function markStartupStage(name: string): void {
  const entry = `${name}:${epochNow()}`;
  window.__ULVO_STARTUP_MARKS__ = window.__ULVO_STARTUP_MARKS__
    ? `${window.__ULVO_STARTUP_MARKS__},${entry}`
    : `page:${Math.round(performance.timeOrigin)},${entry}`;
}
