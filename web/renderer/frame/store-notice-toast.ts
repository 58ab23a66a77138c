// Tells the user of each store file that was reset, repaired or cannot be saved, and of each save
// that was refused. Several stores
// may be damaged at once (a crash, a broken disk) and a window keeps only a few toasts: while the
// notice of an earlier store is still open, a later one joins it in one notice, so none is lost.
import type { StoreNotice } from '@infra/storage';

export interface StoreNoticeToasts {
  /** A lasting warning, open until the user closes it. */
  show(title: string, description: string): string;
  /** A passing note, such as that the changes are saved after all. */
  note(title: string, description: string): void;
  dismiss(id: string): void;
  isShown(id: string): boolean;
  t(key: string, values?: Record<string, string | number>): string;
}

function clockTime(at: number): string {
  const time = new Date(at);
  return [time.getHours(), time.getMinutes(), time.getSeconds()]
    .map((part) => String(part).padStart(2, '0'))
    .join(':');
}

export function createStoreNoticeTeller(toasts: StoreNoticeToasts): (notice: StoreNotice) => void {
  let open: { id: string; lines: string[] } | null = null;
  // The open failure notice of each file, which a later save that works replaces.
  const failures = new Map<string, string>();
  const { t } = toasts;

  const texts = (notice: Exclude<StoreNotice, { kind: 'save-failed' | 'saved' }>): [string, string] => {
    const label = notice.label;
    if (notice.kind === 'unsaved')
      return [t('app.store_unsaved', { label }), t('app.store_unsaved_where', { path: notice.path })];
    if (notice.kind === 'mended')
      return [
        t('app.store_mended', { label, count: notice.dropped }),
        `${t('app.store_mended_sync')}${t('app.store_kept', { path: notice.keptAt })}`,
      ];
    return [
      t(notice.kind === 'reset' ? 'app.store_reset' : 'app.store_repaired', { label }),
      t('app.store_kept', { path: notice.keptAt }),
    ];
  };

  return (notice) => {
    // A refused save is news of its own, not one more damaged file.
    if (notice.kind === 'save-failed') {
      const shown = failures.get(notice.path);
      if (shown !== undefined) toasts.dismiss(shown);
      failures.set(
        notice.path,
        toasts.show(
          t('app.store_save_failed', { label: notice.label }),
          t('app.store_save_failed_why', { reason: notice.reason, path: notice.path }),
        ),
      );
      return;
    }
    if (notice.kind === 'saved') {
      const shown = failures.get(notice.path);
      failures.delete(notice.path);
      if (shown !== undefined) toasts.dismiss(shown);
      toasts.note(
        t('app.store_saved', { label: notice.label }),
        t('app.store_saved_when', { time: clockTime(notice.at), path: notice.path }),
      );
      return;
    }
    const [title, description] = texts(notice);
    const line = `${title}。${description}`;
    if (open && toasts.isShown(open.id)) {
      toasts.dismiss(open.id);
      const lines = [...open.lines, line];
      open = { id: toasts.show(t('app.stores_damaged', { count: lines.length }), lines.join('；')), lines };
      return;
    }
    open = { id: toasts.show(title, description), lines: [line] };
  };
}
