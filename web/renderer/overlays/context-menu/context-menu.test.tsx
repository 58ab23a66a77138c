import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderUi } from '@web/renderer/test-i18n';
import { ContextMenuHost } from './context-menu-host';
import {
  closeContextMenu,
  contextMenuAtom,
  openContextMenu,
  registerContextMenus,
  type MenuItem,
} from './menu-state';
import { clampMenuPosition } from './placement';
import { genericContextMenus } from './index';

const store = getDefaultStore();
const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

describe('clampMenuPosition', () => {
  const menu = { width: 200, height: 150 };
  const viewport = { width: 1000, height: 800 };
  it.each([
    ['inside the window stays put', { x: 100, y: 100 }, { x: 100, y: 100 }],
    ['past the right edge ends 4 px inside', { x: 900, y: 100 }, { x: 796, y: 100 }],
    ['past the bottom edge opens upward from the pointer', { x: 100, y: 700 }, { x: 100, y: 550 }],
    ['at the bottom right corner ends 4 px inside and opens upward', { x: 999, y: 799 }, { x: 796, y: 649 }],
    ['touching the right edge exactly stays', { x: 800, y: 650 }, { x: 800, y: 650 }],
    ['near the top left is raised to 4', { x: 0, y: 2 }, { x: 4, y: 4 }],
  ])('%s', (_case, requested, expected) => {
    expect(clampMenuPosition(requested, menu, viewport)).toEqual(expected);
  });

  it('opens upward above a bar along the bottom instead of over it', () => {
    expect(clampMenuPosition({ x: 100, y: 600 }, menu, viewport, 700)).toEqual({ x: 100, y: 450 });
    expect(clampMenuPosition({ x: 100, y: 500 }, menu, viewport, 700)).toEqual({ x: 100, y: 500 });
  });

  it('keeps a menu larger than the window at 4 px from the top left', () => {
    expect(
      clampMenuPosition({ x: 50, y: 50 }, { width: 400, height: 900 }, { width: 300, height: 600 }),
    ).toEqual({
      x: 4,
      y: 4,
    });
  });
});

describe('context-menu host', () => {
  const play = vi.fn();
  const remove = vi.fn();
  const build = vi.fn((context: { title: string }): MenuItem[] => [
    { id: 'play', label: `播放 ${context.title}`, onClick: play },
    { type: 'separator' },
    { id: 'delete', label: '删除', danger: true, disabled: true, onClick: remove },
  ]);
  registerContextMenus({ ...genericContextMenus, SongMenu: build });

  beforeEach(() => {
    vi.clearAllMocks();
    Object.assign(window, { innerWidth: 1000, innerHeight: 800 });
  });

  afterEach(() => {
    cleanup();
    act(() => closeContextMenu());
  });

  it('builds the items from the context and runs an enabled item before closing', () => {
    renderUi(<ContextMenuHost />);
    act(() => openContextMenu('SongMenu', { x: 10, y: 20 }, { title: '晴天' }));
    expect(build).toHaveBeenCalledWith({ title: '晴天' }, expect.any(Function));
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['播放 晴天', '删除']);
    expect(screen.getAllByRole('separator')).toHaveLength(1);
    expect(screen.getByRole('menuitem', { name: '删除' }).className).toContain('context-menu__item--danger');

    fireEvent.click(screen.getByRole('menuitem', { name: '删除' }));
    expect(remove).not.toHaveBeenCalled();
    expect(store.get(contextMenuAtom)).not.toBeNull();

    fireEvent.click(screen.getByRole('menuitem', { name: '播放 晴天' }));
    expect(play).toHaveBeenCalledTimes(1);
    expect(store.get(contextMenuAtom)).toBeNull();
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('shows nothing for an unregistered name', () => {
    renderUi(<ContextMenuHost />);
    act(() => openContextMenu('NoSuchMenu', { x: 0, y: 0 }));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('replaces an open menu with the next one', () => {
    renderUi(<ContextMenuHost />);
    act(() => openContextMenu('SongMenu', { x: 0, y: 0 }, { title: 'A' }));
    act(() => openContextMenu('SongMenu', { x: 5, y: 5 }, { title: 'B' }));
    expect(screen.getAllByRole('menu')).toHaveLength(1);
    expect(screen.getByRole('menuitem', { name: '播放 B' })).toBeTruthy();
  });

  it('moves a menu opened at the bottom right corner 4 px inside the right edge and opens it upward', async () => {
    // The layout size counts, not the box its opening animation scales.
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(180);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(120);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
      width: 180 * 0.96,
      height: 120 * 0.96,
    } as DOMRect);
    renderUi(<ContextMenuHost />);
    act(() => openContextMenu('SongMenu', { x: 999, y: 799 }, { title: 'A' }));
    await nextFrame();
    const menu = screen.getByRole('menu');
    expect([menu.style.left, menu.style.top]).toEqual(['816px', '679px']);
    vi.restoreAllMocks();
  });

  it.each([
    ['a press outside', () => fireEvent.mouseDown(document.body)],
    ['a scroll anywhere', () => fireEvent.scroll(document)],
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
  ])('closes on %s', (_case, act_) => {
    renderUi(<ContextMenuHost />);
    act(() => openContextMenu('SongMenu', { x: 0, y: 0 }, { title: 'A' }));
    act(() => void act_());
    expect(store.get(contextMenuAtom)).toBeNull();
  });

  it('stays open on a press inside the menu', () => {
    renderUi(<ContextMenuHost />);
    act(() => openContextMenu('SongMenu', { x: 0, y: 0 }, { title: 'A' }));
    fireEvent.mouseDown(screen.getByRole('menuitem', { name: '删除' }));
    expect(store.get(contextMenuAtom)).not.toBeNull();
  });

  it.each([
    [{ itemName: '稻香' }, '播放「稻香」'],
    [{}, '播放「未知曲目」'],
  ])('labels the demonstration menu for %o', (context, first) => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    renderUi(<ContextMenuHost />);
    act(() => openContextMenu('ExampleMenu', { x: 0, y: 0 }, context));
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual([
      first,
      '添加到歌单',
      '复制链接',
      '删除',
    ]);
    fireEvent.click(screen.getByRole('menuitem', { name: '复制链接' }));
    expect(console.log).toHaveBeenCalledWith('[ExampleMenu] copy-link', context);
    vi.restoreAllMocks();
  });
});
