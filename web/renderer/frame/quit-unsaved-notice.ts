// Quitting while changes cannot be written loses them: the main window comes to the front and says
// which, and the quit waits until the user has closed the notice (the host waits a bounded time,
// so the notice stays a little less than that at most).
import type { UnsavedStore } from '@infra/storage';

export const QUIT_NOTICE_MS = 8_000;

export interface QuitNoticeToasts {
  showWindow(): void;
  show(title: string, description: string, actionLabel: string): string;
  /** Calls back once the toast is gone (closed by the user or by its action); answers an unsubscribe. */
  whenGone(id: string, callback: () => void): () => void;
  dismiss(id: string): void;
  t(key: string, values?: Record<string, string | number>): string;
}

export function createQuitNoticeTeller(
  toasts: QuitNoticeToasts,
  waitMs = QUIT_NOTICE_MS,
): (stores: UnsavedStore[]) => Promise<void> {
  const { t } = toasts;
  return (stores) =>
    new Promise<void>((resolve) => {
      toasts.showWindow();
      const lines = stores.map((store) => t('app.quit_unsaved_store', { ...store }));
      const id = toasts.show(t('app.quit_unsaved'), lines.join('；'), t('app.quit_now'));
      let stopWatching = () => {};
      const timer = setTimeout(() => {
        stopWatching();
        toasts.dismiss(id);
        resolve();
      }, waitMs);
      stopWatching = toasts.whenGone(id, () => {
        clearTimeout(timer);
        stopWatching();
        resolve();
      });
    });
}
