import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderUi } from '@web/renderer/test-i18n';
import { ToastHost } from './toast-host';
import { dismissToast, showToast, toastsAtom } from './toasts';

const store = getDefaultStore();
const titles = () => store.get(toastsAtom).map((toast) => toast.title);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  for (const toast of store.get(toastsAtom)) dismissToast(toast.id);
  vi.useRealTimers();
});

describe('toasts', () => {
  it('fills in the defaults and an 8-character id', () => {
    const id = showToast('已保存');
    expect(store.get(toastsAtom)).toEqual([
      expect.objectContaining({ id, title: '已保存', type: 'info', duration: 3200, closable: true }),
    ]);
    expect(id).toMatch(/^[\w-]{8}$/);
  });

  it('dismisses a toast after its duration', () => {
    showToast('a');
    showToast('b', { duration: 5000 });
    vi.advanceTimersByTime(3199);
    expect(titles()).toEqual(['a', 'b']);
    vi.advanceTimersByTime(1);
    expect(titles()).toEqual(['b']);
    vi.advanceTimersByTime(1800);
    expect(titles()).toEqual([]);
  });

  it('keeps at most five: a sixth removes the oldest and cancels its timer', () => {
    for (const title of ['1', '2', '3', '4', '5']) showToast(title, { duration: 1000 });
    expect(vi.getTimerCount()).toBe(5);
    showToast('6', { duration: 1000 });
    expect(titles()).toEqual(['2', '3', '4', '5', '6']);
    expect(vi.getTimerCount()).toBe(5);
  });

  it('keeps a lasting toast when passing ones fill the list: only those count toward the five', () => {
    showToast('保存失败', { duration: 0 });
    for (const title of ['1', '2', '3', '4', '5', '6']) showToast(title);
    expect(titles()).toEqual(['保存失败', '2', '3', '4', '5', '6']);
    expect(vi.getTimerCount()).toBe(5);
  });

  it('keeps a toast with duration 0 until its close button is pressed', () => {
    renderUi(<ToastHost />);
    act(() => void showToast('常驻', { duration: 0, description: '说明' }));
    expect(vi.getTimerCount()).toBe(0);
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getByText('常驻')).toBeTruthy();
    expect(screen.getByText('说明')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(titles()).toEqual([]);
    expect(screen.queryByText('常驻')).toBeNull();
  });

  it('runs the action and then dismisses the toast, clearing its timer', () => {
    const onAction = vi.fn(() => expect(titles()).toEqual(['有更新']));
    renderUi(<ToastHost />);
    act(() => void showToast('有更新', { type: 'warn', actionLabel: '查看', onAction, closable: false }));
    expect(screen.queryByRole('button', { name: '关闭' })).toBeNull();
    expect(screen.getByRole('alert').className).toContain('toast--warn');
    fireEvent.click(screen.getByRole('button', { name: '查看' }));
    expect(onAction).toHaveBeenCalledTimes(1);
    expect(titles()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('lists the newest toast last', () => {
    renderUi(<ToastHost />);
    act(() => {
      showToast('旧');
      showToast('新');
    });
    const shown = [...document.querySelectorAll('.toast__title')].map((node) => node.textContent);
    expect(shown).toEqual(['旧', '新']);
  });
});
