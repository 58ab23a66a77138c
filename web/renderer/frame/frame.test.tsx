import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { Suspense, use } from 'react';
import {
  MemoryRouter,
  Outlet,
  Route,
  RouterProvider,
  Routes,
  createHashRouter,
  useLocation,
} from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfigClient } from '@web/renderer/clients';
import { renderUi } from '@web/renderer/test-i18n';
import { Sidebar, brandText, visibleOnlineRoutes } from './Sidebar';
import { navHistory } from './nav-history';
import { TopBar } from './TopBar';
import * as windowCommands from './window-commands';

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function renderAt(path: string, ui: React.ReactElement) {
  return renderUi(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="*" element={ui} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
}

beforeEach(() => {
  localStorage.clear();
  appConfigClient.config = {};
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('sidebar', () => {
  it.each([
    [undefined, 'Ulvo'],
    ['   ', 'Ulvo'],
    ['  我的播放器 ', '我的播放器'],
  ])('shows the brand %j as %s', (configured, shown) => {
    expect(brandText(configured)).toBe(shown);
  });

  it.each([
    [['local-music'], ['Toplist', 'RecommendSheets', 'NeteaseRecommend', 'Radio']],
    [['radio'], ['Toplist', 'RecommendSheets', 'NeteaseRecommend']],
    [
      ['netease-recommend', 'radio', 'toplist'],
      ['Toplist', 'RecommendSheets'],
    ],
    ['radio', ['Toplist', 'RecommendSheets', 'NeteaseRecommend', 'Radio']],
  ])('with hidden items %j lists %j', (hidden, shown) => {
    expect(visibleOnlineRoutes(hidden)).toEqual(shown);
  });

  it('marks the entry of the first path segment and sends the mini-mode button to the host', () => {
    const command = vi.spyOn(windowCommands, 'windowCommand').mockImplementation(() => {});
    const { container } = renderAt('/toplist-detail/kw', <Sidebar />);
    expect([...container.querySelectorAll('.is-active')].map((node) => node.getAttribute('title'))).toEqual(
      [],
    );
    cleanup();
    renderAt('/toplist', <Sidebar />);
    expect(document.querySelectorAll('.l-sidebar__item.is-active')).toHaveLength(1);
    fireEvent.click(screen.getByLabelText('app.minimode'));
    expect(command).toHaveBeenCalledWith('enter_minimode');
  });
});

describe('top bar search', () => {
  const input = () => screen.getByLabelText('common.search') as HTMLInputElement;

  it('submits nothing while an input method is composing, then the trimmed text', () => {
    renderAt('/toplist', <TopBar />);
    fireEvent.compositionStart(input());
    input().value = 'qing';
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(screen.getByTestId('where').textContent).toBe('/toplist');
    fireEvent.compositionEnd(input());
    input().value = ' 晴天 ';
    fireEvent.keyDown(input(), { key: 'Enter', keyCode: 229 });
    expect(screen.getByTestId('where').textContent).toBe('/toplist');
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(screen.getByTestId('where').textContent).toBe('/search/%E6%99%B4%E5%A4%A9');
    expect(input().value).toBe('晴天');
    expect(JSON.parse(localStorage.getItem('search.history')!)).toEqual(['晴天']);
  });

  it('shows the query of the search route, and history chips that search again', () => {
    vi.useFakeTimers();
    localStorage.setItem('search.history', JSON.stringify(['周杰伦', 'abc']));
    renderAt('/search/a%20b', <TopBar />);
    expect(input().value).toBe('a b');
    fireEvent.focus(input());
    fireEvent.click(screen.getByText('周杰伦'));
    expect(screen.getByTestId('where').textContent).toBe('/search/%E5%91%A8%E6%9D%B0%E4%BC%A6');
    fireEvent.focus(input());
    fireEvent.click(screen.getByText('search.clear_history'));
    expect(localStorage.getItem('search.history')).toBeNull();
    expect(screen.getByText('search.no_history')).toBeTruthy();
    fireEvent.blur(input());
    act(() => vi.advanceTimersByTime(150));
    expect(screen.queryByText('search.no_history')).toBeNull();
  });

  it.each([
    ['exit_app', ['exit_app']],
    ['minimize', ['minimize_window', { skipTaskBar: true }]],
    [undefined, ['minimize_window', { skipTaskBar: true }]],
  ])('closes with the behaviour %s', (behavior, [name, args]) => {
    const invoke = vi.fn(async () => null);
    window.__ULVO_SHELL__ = { invoke } as unknown as typeof window.__ULVO_SHELL__;
    try {
      appConfigClient.config = { 'normal.closeBehavior': behavior };
      renderAt('/toplist', <TopBar />);
      fireEvent.click(screen.getByLabelText('关闭'));
      expect(invoke).toHaveBeenCalledWith(name, args ?? {});
    } finally {
      delete window.__ULVO_SHELL__;
    }
  });
});

describe('top bar back and forward', () => {
  const buttons = () =>
    [...document.querySelectorAll<HTMLButtonElement>('.l-topbar__nav button')].map(
      (button) => button.disabled,
    );

  it('opens forward after going back, even when the page left was never drawn', async () => {
    // A page that never finishes loading: React keeps the last page on screen, and going back
    // replaces the navigation before it is drawn.
    const Stalled = () => use(new Promise<never>(() => {}));
    window.history.replaceState(null, '', '#/a');
    const router = createHashRouter([
      {
        path: '/',
        element: (
          <>
            <TopBar />
            <Suspense fallback={null}>
              <Outlet />
            </Suspense>
          </>
        ),
        children: [
          { path: 'a', element: <p>a</p> },
          { path: 'b', element: <Stalled /> },
        ],
      },
    ]);
    const stopFollowing = navHistory.follow(router);
    try {
      renderUi(<RouterProvider router={router} />);
      expect(buttons()).toEqual([true, true]);
      await act(() => router.navigate('/b'));
      expect(window.location.hash).toBe('#/b');
      await act(async () => {
        const popped = new Promise((resolve) => window.addEventListener('popstate', resolve, { once: true }));
        void router.navigate(-1);
        await popped;
      });
      expect(window.location.hash).toBe('#/a');
      expect(screen.getByText('a')).toBeTruthy();
      expect(buttons()).toEqual([true, false]);
    } finally {
      stopFollowing();
      router.dispose();
    }
  });
});
