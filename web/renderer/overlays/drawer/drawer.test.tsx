import { cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderUi } from '@web/renderer/test-i18n';
import { Drawer } from './drawer';

afterEach(cleanup);

describe('Drawer', () => {
  function renderDrawer(props: Partial<Parameters<typeof Drawer>[0]> = {}) {
    const onClose = vi.fn();
    renderUi(
      <>
        <div data-testid="page">页面</div>
        <div role="menu" data-testid="menu" />
        <div data-click-outside-ignore="">
          <span data-testid="marked">标记</span>
        </div>
        <Drawer open title="播放列表" onClose={onClose} {...props}>
          <p data-testid="inside">歌曲</p>
        </Drawer>
      </>,
    );
    return onClose;
  }

  it('with closeOnClickOutside closes on a press outside except on menus and marked elements', () => {
    const onClose = renderDrawer({ closeOnClickOutside: true, showOverlay: false });
    for (const id of ['inside', 'menu', 'marked']) fireEvent.mouseDown(screen.getByTestId(id));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId('page'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('ignores outside presses by default and closes on Escape and the overlay', () => {
    const onClose = renderDrawer();
    fireEvent.mouseDown(screen.getByTestId('page'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.click(document.querySelector('.drawer__overlay')!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('leaves Escape to a dialog above it', () => {
    const onClose = renderDrawer();
    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    escape.preventDefault();
    document.dispatchEvent(escape);
    expect(onClose).not.toHaveBeenCalled();
  });
});
