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

// The shell's bridge hands the window to the window manager's move when the primary button is
// pressed on an element carrying this attribute.
export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';
