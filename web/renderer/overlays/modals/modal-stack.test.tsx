import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderUi } from '@web/renderer/test-i18n';
import { Modal } from './modal';
import { ModalHost } from './modal-host';
import { closeModal, modalStackAtom, openModal, registerModals, type ModalViewProps } from './modal-stack';
import { genericModals } from './index';

const store = getDefaultStore();
const stackNames = () => store.get(modalStackAtom).map((entry) => entry.name);

// A dialog with its own state, to see whether it was kept or started fresh.
function Counter({ close, label }: ModalViewProps & { label: string }) {
  const [count, setCount] = useState(0);
  return (
    <Modal open title={label} onClose={close}>
      <button onClick={() => setCount((n) => n + 1)}>
        {label}:{count}
      </button>
      <button onClick={close}>close {label}</button>
    </Modal>
  );
}

const isShown = (text: string) => !screen.getByText(text).closest('.modal__backdrop')!.hasAttribute('hidden');

registerModals({ ...genericModals, Lower: Counter, Upper: Counter });

afterEach(() => {
  cleanup();
  act(() => store.set(modalStackAtom, []));
});

describe('modal stack', () => {
  it('keeps one entry per name: a second open of the same name is dropped with its props', () => {
    openModal('ConfirmModal', { message: 'first' });
    openModal('TextModal');
    openModal('ConfirmModal', { message: 'second' });
    expect(store.get(modalStackAtom)).toEqual([
      { name: 'ConfirmModal', props: { message: 'first' } },
      { name: 'TextModal', props: {} },
    ]);
  });

  it.each([
    ['the top entry without a name', undefined, ['A', 'B']],
    ['every entry of a given name', 'B', ['A', 'C']],
    ['nothing for a name not on the stack', 'Z', ['A', 'B', 'C']],
  ])('closes %s', (_case, name, left) => {
    for (const entry of ['A', 'B', 'C']) openModal(entry);
    closeModal(name);
    expect(stackNames()).toEqual(left);
  });

  it('stays empty when closing an empty stack', () => {
    closeModal();
    closeModal('A');
    expect(stackNames()).toEqual([]);
  });

  it('hides a covered dialog without losing its state, and only the top one hears Escape', () => {
    renderUi(<ModalHost />);
    act(() => openModal('Lower', { label: 'lower' }));
    fireEvent.click(screen.getByText('lower:0'));

    act(() => openModal('Upper', { label: 'upper' }));
    expect(isShown('lower:1')).toBe(false);
    expect(isShown('upper:0')).toBe(true);

    fireEvent.keyDown(document, { key: 'Escape' });
    expect(stackNames()).toEqual(['Lower']);
    expect(isShown('lower:1')).toBe(true);
  });

  it('renders nothing for an unregistered name, which stays on the stack until closed', () => {
    const { container } = renderUi(<ModalHost />);
    act(() => openModal('NoSuchModal'));
    expect(container.innerHTML).toBe('');
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(stackNames()).toEqual(['NoSuchModal']);
  });

  it('lets a later registration replace a dialog of the same name', () => {
    registerModals({ Replaced: () => <p>old</p> });
    registerModals({ Replaced: () => <p>new</p> });
    renderUi(<ModalHost />);
    act(() => openModal('Replaced'));
    expect(screen.getByText('new')).toBeTruthy();
  });
});

describe('ConfirmModal', () => {
  function openConfirm(onConfirm: () => unknown, extra: Record<string, unknown> = {}) {
    renderUi(<ModalHost />);
    act(() => openModal('ConfirmModal', { title: '删除歌单', message: '确定吗', onConfirm, ...extra }));
  }

  it('shows the message and default button texts, and closes once the confirmation resolves', async () => {
    let resolve!: () => void;
    openConfirm(() => new Promise<void>((r) => (resolve = r)), { description: '不可恢复' });
    expect(screen.getByText('确定吗')).toBeTruthy();
    expect(screen.getByText('不可恢复')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '确认' }));
    expect((screen.getByRole('button', { name: '取消' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(stackNames()).toEqual(['ConfirmModal']);

    await act(async () => resolve());
    expect(stackNames()).toEqual([]);
  });

  it('stays open and silent when the confirmation rejects', async () => {
    openConfirm(() => Promise.reject(new Error('disk full')));
    const before = document.body.textContent;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '确认' })));
    expect(stackNames()).toEqual(['ConfirmModal']);
    expect(document.body.textContent).toBe(before);
    expect((screen.getByRole('button', { name: '取消' }) as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByRole('button', { name: '确认' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('uses the given texts and a danger button', () => {
    openConfirm(() => {}, { confirmText: '删除', cancelText: '算了', confirmDanger: true });
    expect(screen.getByRole('button', { name: '删除' }).className).toContain('btn--danger');
    fireEvent.click(screen.getByRole('button', { name: '算了' }));
    expect(stackNames()).toEqual([]);
  });
});

describe('dialog frame', () => {
  function press(how: 'escape' | 'backdrop') {
    if (how === 'escape') return fireEvent.keyDown(document, { key: 'Escape' });
    const backdrop = document.querySelector('.modal__backdrop')!;
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
  }

  it.each([
    ['escape', { closeOnEscape: true }, 1],
    ['escape', { closeOnEscape: false }, 0],
    ['backdrop', { closeOnBackdrop: true }, 1],
    ['backdrop', { closeOnBackdrop: false }, 0],
  ] as const)('on %s with %o calls onClose %i times', (how, flags, calls) => {
    const onClose = vi.fn();
    renderUi(
      <Modal open title="标题" onClose={onClose} {...flags}>
        <p>内容</p>
      </Modal>,
    );
    press(how);
    expect(onClose).toHaveBeenCalledTimes(calls);
  });

  it('ignores clicks inside the dialog and closes from the header button', () => {
    const onClose = vi.fn();
    renderUi(
      <Modal open title="标题" size="sm" onClose={onClose}>
        <p>内容</p>
      </Modal>,
    );
    fireEvent.mouseDown(screen.getByText('内容'));
    fireEvent.click(screen.getByText('内容'));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog').className).toContain('modal--sm');
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
