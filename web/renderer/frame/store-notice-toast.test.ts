import { describe, expect, it } from 'vitest';
import { createStoreNoticeTeller } from './store-notice-toast';

function fakeToasts() {
  const shown = new Map<string, [string, string]>();
  const notes: [string, string][] = [];
  let next = 0;
  return {
    shown,
    notes,
    toasts: {
      note: (title: string, description: string) => void notes.push([title, description]),
      show: (title: string, description: string) => {
        const id = String(next++);
        shown.set(id, [title, description]);
        return id;
      },
      dismiss: (id: string) => void shown.delete(id),
      isShown: (id: string) => shown.has(id),
      t: (key: string, values: Record<string, string | number> = {}) =>
        `${key}(${Object.values(values).join(',')})`,
    },
  };
}

describe('store notices', () => {
  it('joins a notice to the one still open, and starts afresh once the user closed it', () => {
    const { shown, toasts } = fakeToasts();
    const tell = createStoreNoticeTeller(toasts);
    tell({
      kind: 'reset',
      label: '歌单',
      path: '/d/music-sheet.json',
      keptAt: '/d/music-sheet.json.corrupt-1',
    });
    tell({ kind: 'unsaved', label: '下载任务', path: '/d/download-tasks.json' });
    expect([...shown.values()]).toEqual([
      [
        'app.stores_damaged(2)',
        'app.store_reset(歌单)。app.store_kept(/d/music-sheet.json.corrupt-1)；' +
          'app.store_unsaved(下载任务)。app.store_unsaved_where(/d/download-tasks.json)',
      ],
    ]);
    shown.clear();
    tell({ kind: 'repaired', label: '本地音乐', path: '/d/local-music.json', keptAt: '/d/l.corrupt-2' });
    expect([...shown.values()]).toEqual([['app.store_repaired(本地音乐)', 'app.store_kept(/d/l.corrupt-2)']]);
  });

  it('tells a refused save in a notice of its own, leaving an open damage notice as it is', () => {
    const { shown, toasts } = fakeToasts();
    const tell = createStoreNoticeTeller(toasts);
    tell({ kind: 'unsaved', label: '下载任务', path: '/d/download-tasks.json' });
    tell({ kind: 'save-failed', label: '歌单', path: '/d/music-sheet.json', reason: '磁盘已满：x' });
    expect([...shown.values()]).toEqual([
      ['app.store_unsaved(下载任务)', 'app.store_unsaved_where(/d/download-tasks.json)'],
      ['app.store_save_failed(歌单)', 'app.store_save_failed_why(磁盘已满：x,/d/music-sheet.json)'],
    ]);
  });

  it('replaces the notice of a refused save by a later refusal, and by when it was saved at last', () => {
    const { shown, notes, toasts } = fakeToasts();
    const tell = createStoreNoticeTeller(toasts);
    tell({ kind: 'save-failed', label: '歌单', path: '/d/music-sheet.json', reason: '磁盘为只读' });
    tell({ kind: 'save-failed', label: '歌单', path: '/d/music-sheet.json', reason: '磁盘已满' });
    expect([...shown.values()]).toEqual([
      ['app.store_save_failed(歌单)', 'app.store_save_failed_why(磁盘已满,/d/music-sheet.json)'],
    ]);
    const at = new Date(2026, 0, 2, 9, 5, 7).getTime();
    tell({ kind: 'saved', label: '歌单', path: '/d/music-sheet.json', at });
    expect([...shown.values()]).toEqual([]);
    expect(notes).toEqual([['app.store_saved(歌单)', 'app.store_saved_when(09:05:07,/d/music-sheet.json)']]);
  });
});
