import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LEGACY_MIGRATION_FLAG, type LegacyMigrationResult } from '@infra/legacy-migration';
import { localJsonStore } from '@infra/storage';
import { dismissToast, modalStackAtom, toastsAtom } from '@web/renderer/overlays';
import { LegacyMigrationModal } from './legacy-migration-modal';
import { offerLegacyMigration } from './start-up';
import { appTestI18n } from '@web/renderer/test-i18n';

const i18n = appTestI18n;

const store = getDefaultStore();
const toasts = () => store.get(toastsAtom).map((toast) => [toast.type, toast.title]);
const flag = () => localJsonStore.get(LEGACY_MIGRATION_FLAG);

function showModal(migrate: () => Promise<LegacyMigrationResult>) {
  const close = vi.fn();
  render(
    <I18nextProvider i18n={i18n}>
      <LegacyMigrationModal
        close={close}
        detectResult={{ sheetCount: 3, songCount: 120 }}
        migrate={migrate}
      />
    </I18nextProvider>,
  );
  return close;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

beforeEach(() => localStorage.clear());

afterEach(() => {
  cleanup();
  for (const toast of store.get(toastsAtom)) dismissToast(toast.id);
  store.set(modalStackAtom, []);
});

describe('the import question', () => {
  it('shows the counts; skipping or closing answers it for good', () => {
    const close = showModal(vi.fn());
    expect(
      screen.getByText('检测到旧版 UlvoPlayer 的数据：3 个歌单，120 首歌曲。是否导入到当前版本？'),
    ).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(close).toHaveBeenCalledOnce();
    expect(flag()).toBe(true);
  });

  it('cannot be closed while importing, then reports success and answers the question', async () => {
    const running = deferred<LegacyMigrationResult>();
    const close = showModal(() => running.promise);
    fireEvent.click(screen.getByText('导入'));

    expect(screen.getByText('正在导入旧版数据，请稍候...')).toBeTruthy();
    expect(screen.queryByLabelText('关闭')).toBeNull();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(close).not.toHaveBeenCalled();
    expect(flag()).toBeNull();

    await act(async () => running.resolve({ success: true, sheetsImported: 3, songsImported: 118 }));
    expect(close).toHaveBeenCalledOnce();
    expect(flag()).toBe(true);
    expect(toasts()).toEqual([['info', '导入成功：3 个歌单，118 首歌曲']]);
  });

  it('warns about a failed import and leaves the question open for the next start', async () => {
    const close = showModal(async () => ({
      success: false,
      sheetsImported: 0,
      songsImported: 0,
      error: '磁盘已满',
    }));
    await act(async () => fireEvent.click(screen.getByText('导入')));
    expect(close).toHaveBeenCalledOnce();
    expect(flag()).toBeNull();
    expect(toasts()).toEqual([['warn', '导入失败：磁盘已满']]);
  });
});

describe('start-up detection', () => {
  beforeEach(() => {
    globalThis.indexedDB = new IDBFactory();
  });

  it('answers the question silently when there is nothing to import', async () => {
    await offerLegacyMigration();
    expect(flag()).toBe(true);
    expect(store.get(modalStackAtom)).toEqual([]);
  });

  it('opens the dialog with the counts when the older data is there, and asks nothing once answered', async () => {
    await new Promise<void>((resolve) => {
      const request = indexedDB.open('musicSheetDB', 1);
      request.onupgradeneeded = () => {
        request.result
          .createObjectStore('sheets', { keyPath: 'id' })
          .put({ id: 'a', title: 'A', musicList: [] });
        request.result.createObjectStore('musicStore', { keyPath: ['platform', 'id'] });
      };
      request.onsuccess = () => {
        request.result.close();
        resolve();
      };
    });
    await offerLegacyMigration();
    expect(store.get(modalStackAtom)).toEqual([
      { name: 'LegacyMigrationModal', props: { detectResult: { sheetCount: 1, songCount: 0 } } },
    ]);

    store.set(modalStackAtom, []);
    localJsonStore.set(LEGACY_MIGRATION_FLAG, true);
    await offerLegacyMigration();
    expect(store.get(modalStackAtom)).toEqual([]);
  });
});
