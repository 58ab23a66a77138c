import { act, fireEvent } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { renderUi, testI18n } from '@web/renderer/test-i18n';
import settings from '@web/i18n/zh-CN/settings.json';
import { ShortcutCell } from './shortcut-cell';
import {
  formatBinding,
  recordedKeyNames,
  withClearedBinding,
  withRecordedBinding,
} from './shortcut-recording';

testI18n.addResourceBundle('zh-CN', 'translation', settings, true, true);

const press = (
  key: string,
  held: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>> = {},
) => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...held,
});

describe('recording a shortcut', () => {
  it.each([
    [press('k', { ctrlKey: true, shiftKey: true }), ['CmdOrCtrl', 'Shift', 'K']],
    [press('k', { metaKey: true, altKey: true }), ['CmdOrCtrl', 'Alt', 'K']],
    [press('ArrowUp', { altKey: true }), ['Alt', 'ArrowUp']],
    [press(' '), [' ']],
    [press('Shift', { shiftKey: true }), null],
    [press('Control', { ctrlKey: true }), null],
  ])('names %o', (event, names) => {
    expect(recordedKeyNames(event)).toEqual(names);
  });

  it('takes the keys away from the action that held them and keeps other scopes', () => {
    const stored = {
      'skip-next': { local: ['CmdOrCtrl', 'N'], global: ['CmdOrCtrl', 'N'] },
      'skip-previous': { local: ['CmdOrCtrl', 'B'] },
    };
    expect(withRecordedBinding(stored, 'play/pause', ['CmdOrCtrl', 'N'])).toEqual({
      'skip-next': { local: null, global: ['CmdOrCtrl', 'N'] },
      'skip-previous': { local: ['CmdOrCtrl', 'B'] },
      'play/pause': { local: ['CmdOrCtrl', 'N'] },
    });
    expect(withRecordedBinding(undefined, 'skip-next', ['N'])).toEqual({ 'skip-next': { local: ['N'] } });
    expect(withClearedBinding(stored, 'skip-previous')['skip-previous']).toEqual({ local: null });
  });

  it.each([
    [['CmdOrCtrl', 'Shift', 'ArrowLeft'], 'Ctrl + Shift + ←'],
    [['Alt', ' '], 'Alt + Space'],
    [['Escape'], 'Esc'],
    [null, null],
    [[], null],
  ])('shows %o as %s', (keys, text) => {
    expect(formatBinding(keys)).toBe(text);
  });
});

describe('ShortcutCell', () => {
  it('records the next complete press, ignoring lone modifiers', () => {
    const onRecord = vi.fn();
    const view = renderUi(<ShortcutCell keys={null} onRecord={onRecord} onClear={() => {}} />);
    const cell = view.container.querySelector('.shortcut-cell') as HTMLElement;
    expect(cell.textContent).toBe('未设置');
    fireEvent.click(cell);
    expect(cell.classList.contains('is-active')).toBe(true);
    expect(cell.textContent).toContain('按下快捷键…');
    fireEvent.keyDown(window, { key: 'Shift', shiftKey: true });
    expect(onRecord).not.toHaveBeenCalled();
    const typed = new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, shiftKey: true, cancelable: true });
    act(() => void window.dispatchEvent(typed));
    expect(typed.defaultPrevented).toBe(true);
    expect(onRecord).toHaveBeenCalledWith(['CmdOrCtrl', 'Shift', 'K']);
    expect(cell.classList.contains('is-active')).toBe(false);
  });

  it('cancels on Escape, clears a binding and does nothing while disabled', () => {
    const onRecord = vi.fn();
    const onClear = vi.fn();
    const view = renderUi(<ShortcutCell keys={['Alt', 'N']} onRecord={onRecord} onClear={onClear} />);
    const cell = view.container.querySelector('.shortcut-cell') as HTMLElement;
    expect(cell.textContent).toContain('Alt + N');
    fireEvent.click(cell);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(cell.classList.contains('is-active')).toBe(false);
    fireEvent.click(view.getByText('清除'));
    expect(onClear).toHaveBeenCalledTimes(1);

    view.rerender(<ShortcutCell keys={['Alt', 'N']} disabled onRecord={onRecord} onClear={onClear} />);
    fireEvent.click(cell);
    fireEvent.keyDown(window, { key: 'n' });
    expect(cell.classList.contains('is-active')).toBe(false);
    expect(onRecord).not.toHaveBeenCalled();
  });

  it('ends a recording when shortcuts are turned off, without resuming it later', () => {
    const onRecord = vi.fn();
    const cellWith = (disabled: boolean) => (
      <ShortcutCell keys={null} disabled={disabled} onRecord={onRecord} onClear={() => {}} />
    );
    const view = renderUi(cellWith(false));
    const cell = view.container.querySelector('.shortcut-cell') as HTMLElement;
    fireEvent.click(cell);
    view.rerender(cellWith(true));
    view.rerender(cellWith(false));
    expect(cell.classList.contains('is-active')).toBe(false);
    fireEvent.keyDown(window, { key: 'n' });
    expect(onRecord).not.toHaveBeenCalled();
  });
});
