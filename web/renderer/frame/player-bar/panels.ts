// The panels the player bar opens (the full-screen player and the queue drawer) register here
// when they arrive; until then their buttons open nothing.
const panels: { openFullscreenPlayer?: () => void; toggleQueueDrawer?: () => void } = {};

export function registerPlayerPanels(next: typeof panels): void {
  Object.assign(panels, next);
}

export function openFullscreenPlayer(): void {
  panels.openFullscreenPlayer?.();
}

export function toggleQueueDrawer(): void {
  panels.toggleQueueDrawer?.();
}
