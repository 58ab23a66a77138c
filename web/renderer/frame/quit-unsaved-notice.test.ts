import { afterEach, describe, expect, it, vi } from 'vitest';
import { createQuitNoticeTeller } from './quit-unsaved-notice';

function fakeToasts() {
  const shown = new Map<string, string[]>();
  const watchers = new Map<string, () => void>();
  let windowShown = 0;
  return {
    shown,
    windowShown: () => windowShown,
    close: (id: string) => {
      shown.delete(id);
      watchers.get(id)?.();
    },
    toasts: {
      showWindow: () => void (windowShown += 1),
      show: (title: string, description: string, action: string) => {
        shown.set('q', [title, description, action]);
        return 'q';
      },
      whenGone: (id: string, callback: () => void) => {
        watchers.set(id, callback);
        return () => void watchers.delete(id);
      },
      dismiss: (id: string) => void shown.delete(id),
      t: (key: string, values: Record<string, string | number> = {}) =>
        `${key}(${Object.values(values).join(',')})`,
    },
  };
}

const stores = [
  { label: '歌单', path: '/d/music-sheet.json', reason: '磁盘为只读：x' },
  { label: '歌曲信息', path: '/d/media-meta.json', reason: '磁盘已满：y' },
];

afterEach(() => vi.useRealTimers());

describe('quitting with changes that cannot be saved', () => {
  it('brings the window up, names each store, and lets the quit go on once the notice is closed', async () => {
    const fake = fakeToasts();
    let done = false;
    const telling = createQuitNoticeTeller(fake.toasts)(stores).then(() => (done = true));
    expect(fake.windowShown()).toBe(1);
    expect(fake.shown.get('q')).toEqual([
      'app.quit_unsaved()',
      'app.quit_unsaved_store(歌单,/d/music-sheet.json,磁盘为只读：x)；' +
        'app.quit_unsaved_store(歌曲信息,/d/media-meta.json,磁盘已满：y)',
      'app.quit_now()',
    ]);
    await Promise.resolve();
    expect(done).toBe(false);
    fake.close('q');
    await telling;
  });

  it('lets the quit go on within the host time even when nobody answers', async () => {
    vi.useFakeTimers();
    const fake = fakeToasts();
    let done = false;
    void createQuitNoticeTeller(fake.toasts, 8000)(stores).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(7999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    expect(fake.shown.size).toBe(0);
  });
});
