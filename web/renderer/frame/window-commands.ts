import { invoke } from '@infra/index';

// Window operations the frame asks of the host. A refusal (an older host, a window that went
// away) only reaches the console: nothing on screen depends on the answer.
export function windowCommand(name: string, args?: Record<string, unknown>): void {
  invoke(name, args).catch((error: unknown) => console.error(`[frame] ${name} failed:`, error));
}

export function closeMainWindow(closeBehavior: unknown): void {
  if (closeBehavior === 'exit_app') windowCommand('exit_app');
  else windowCommand('minimize_window', { skipTaskBar: true });
}

export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';

/**
 * Pressing the primary button on a drag region (but not on a control inside it) hands the window
 * to the window manager, which moves it until the button is released.
 */
export function installWindowDrag(target: Document = document): () => void {
  const onPointerDown = (event: MouseEvent) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = event.target.closest(`[${DRAG_REGION_ATTRIBUTE}]`);
    if (!region || event.target.closest('button, input, a, [role="button"]')) return;
    event.preventDefault();
    windowCommand('start_window_drag');
  };
  target.addEventListener('mousedown', onPointerDown);
  return () => target.removeEventListener('mousedown', onPointerDown);
}
