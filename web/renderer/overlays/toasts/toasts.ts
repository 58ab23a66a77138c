import { atom, getDefaultStore } from 'jotai';
import { nanoid } from 'nanoid';
import type { ReactNode } from 'react';

export type ToastType = 'info' | 'warn';

export interface ToastOptions {
  type?: ToastType;
  description?: ReactNode;
  /** Milliseconds on screen; 0 keeps the toast until it is closed. */
  duration?: number;
  closable?: boolean;
  actionLabel?: ReactNode;
  onAction?: () => void;
}

export interface Toast {
  id: string;
  title: ReactNode;
  type: ToastType;
  description?: ReactNode;
  duration: number;
  closable: boolean;
  actionLabel?: ReactNode;
  onAction?: () => void;
}

export const MAX_TOASTS = 5;
export const DEFAULT_TOAST_DURATION = 3200;

export const toastsAtom = atom<Toast[]>([]);

const timers = new Map<string, ReturnType<typeof setTimeout>>();

function stopTimer(id: string): void {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
}

// A toast that lasts until it is closed holds news the user must not miss (a save that failed, a
// quit that waits): it stays, and only passing toasts count toward the limit, the oldest going.
function withoutOldestPassing(list: Toast[]): Toast[] {
  let passing = list.filter((toast) => toast.duration > 0).length;
  return list.filter((toast) => {
    if (toast.duration === 0 || passing <= MAX_TOASTS) return true;
    passing -= 1;
    stopTimer(toast.id);
    return false;
  });
}

export function showToast(title: ReactNode, options: ToastOptions = {}): string {
  const toast: Toast = {
    id: nanoid(8),
    title,
    type: options.type ?? 'info',
    description: options.description,
    duration: options.duration ?? DEFAULT_TOAST_DURATION,
    closable: options.closable ?? true,
    actionLabel: options.actionLabel,
    onAction: options.onAction,
  };
  const store = getDefaultStore();
  store.set(toastsAtom, withoutOldestPassing([...store.get(toastsAtom), toast]));
  if (toast.duration > 0)
    timers.set(
      toast.id,
      setTimeout(() => dismissToast(toast.id), toast.duration),
    );
  return toast.id;
}

export function dismissToast(id: string): void {
  stopTimer(id);
  const store = getDefaultStore();
  const list = store.get(toastsAtom);
  if (list.some((toast) => toast.id === id))
    store.set(
      toastsAtom,
      list.filter((toast) => toast.id !== id),
    );
}
