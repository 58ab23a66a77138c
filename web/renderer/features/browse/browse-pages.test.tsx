import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter, Route, Routes, useNavigate, type NavigateFunction } from 'react-router';
import { useEffect, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { searchStore } from './search-store';
import {
  BrowseSourcesProvider,
  browseRoutes,
  type BrowseDelegate,
  type BrowseSources,
  type PluginCall,
} from './index';
import { appTestI18n } from '@web/renderer/test-i18n';

const i18n = appTestI18n;

const handle: { navigate?: NavigateFunction } = {};
function NavigationHandle() {
  const navigate = useNavigate();
  useEffect(() => {
    handle.navigate = navigate;
  }, [navigate]);
  return null;
}

function renderApp(path: string, sources: BrowseSources, state?: unknown) {
  const ui = (children: ReactNode) => (
    <I18nextProvider i18n={i18n}>
      <BrowseSourcesProvider value={sources}>{children}</BrowseSourcesProvider>
    </I18nextProvider>
  );
  return render(
    ui(
      <MemoryRouter initialEntries={[{ pathname: path, state }]}>
        <NavigationHandle />
        <Routes>
          {browseRoutes.map((route) => (
            <Route key={route.path} path={route.path} element={route.element} />
          ))}
          <Route path="/plugin-manager" element={<p>插件管理</p>} />
        </Routes>
      </MemoryRouter>,
    ),
  );
}

function sourcesWith(plugins: BrowseDelegate[], call: (call: PluginCall) => Promise<unknown>): BrowseSources {
  return {
    plugins,
    meta: {},
    activeSourceHash: null,
    callPluginMethod: vi.fn(call) as BrowseSources['callPluginMethod'],
  };
}

const song = (platform: string, id: string, title: string) => ({
  platform,
  id,
  title,
  artist: '歌手',
  album: '',
});

function titles(): string[] {
  return Array.from(document.querySelectorAll('.song-table__td--title')).map(
    (cell) => cell.textContent ?? '',
  );
}

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

afterEach(() => {
  cleanup();
  searchStore.reset('');
});

describe('toplist detail', () => {
  it('shows only the tracks of the toplist chosen last, even when an earlier one answers later', async () => {
    const pending = new Map<string, (answer: unknown) => void>();
    const sources = sourcesWith([], (call) => {
      const item = call.args[0] as { id: string };
      return new Promise((resolve) => pending.set(item.id, resolve));
    });
    renderApp('/toplist-detail/fx', sources, { topListItem: { platform: 'fx', id: 'hot', title: '热歌榜' } });
    await act(async () => {
      handle.navigate!('/toplist-detail/fx', {
        state: { topListItem: { platform: 'fx', id: 'new', title: '新歌榜' } },
      });
    });
    await act(async () => pending.get('new')!({ isEnd: true, musicList: [song('fx', 'n1', '新歌')] }));
    await act(async () => pending.get('hot')!({ isEnd: true, musicList: [song('fx', 'h1', '热歌')] }));
    expect(titles()).toEqual(['新歌']);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('新歌榜');
  });

  it('opened by address alone says where to come from', () => {
    renderApp(
      '/toplist-detail/fx',
      sourcesWith([], () => Promise.resolve(null)),
    );
    expect(screen.getByText('缺少榜单信息')).toBeTruthy();
    expect(screen.getByText('请从排行榜页面进入')).toBeTruthy();
  });

  it.each([
    ['酷我榜单服务地址未配置，暂时无法打开榜单', true],
    ['http-status', false],
  ])('a board that fails with "%s" shows it: %s', async (message, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const sources = sourcesWith([], () => Promise.reject(new Error(message)));
    renderApp('/toplist-detail/kw', sources, { topListItem: { platform: 'kw', id: '93', title: '飙升榜' } });
    await flush();
    expect(screen.getByRole('alert').textContent).toContain('加载失败');
    expect(screen.queryByText(message) !== null).toBe(shown);
  });

  it('pages on: the next page is appended and the end is announced', async () => {
    const sources = sourcesWith([], async (call) =>
      call.args[1] === 1
        ? { isEnd: false, musicList: [song('fx', 'a', '一')] }
        : { isEnd: true, musicList: [song('fx', 'b', '二')] },
    );
    renderApp('/toplist-detail/fx', sources, { topListItem: { platform: 'fx', id: 'hot' } });
    await flush();
    await flush();
    expect(titles()).toEqual(['一', '二']);
    expect(screen.getByText('没有更多了')).toBeTruthy();
    const pages = (sources.callPluginMethod as ReturnType<typeof vi.fn>).mock.calls.map(([c]) => c.args[1]);
    expect(pages).toEqual([1, 2]);
  });
});

describe('search page', () => {
  const fixture = { hash: 'fx-hash', platform: '测试源', supportedMethod: ['search'] };

  it('lists a source search result and does not search again when the tab comes back', async () => {
    const sources = sourcesWith([fixture], async (call) =>
      call.args[2] === 'music'
        ? { isEnd: true, data: [song('测试源', '1', '晴天')] }
        : { isEnd: true, data: [] },
    );
    renderApp('/search/%E6%99%B4%E5%A4%A9', sources);
    await flush();
    expect(screen.getByText('「晴天」的搜索结果')).toBeTruthy();
    expect(titles()).toEqual(['晴天']);
    fireEvent.click(screen.getByRole('tab', { name: '专辑' }));
    await flush();
    expect(screen.getByText('暂无相关专辑')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: '音乐' }));
    await flush();
    expect(titles()).toEqual(['晴天']);
    const calls = (sources.callPluginMethod as ReturnType<typeof vi.fn>).mock.calls.map(([c]) => c.args);
    expect(calls).toEqual([
      ['晴天', 1, 'music'],
      ['晴天', 1, 'album'],
    ]);
  });

  it('searches first with the chip of the script in use, where several scripts search', async () => {
    const plugins = ['a', 'b', 'c'].map((script) => ({
      hash: `${script}:kw`,
      platform: `${script}-kw`,
      lxSourceKey: 'kw',
      sourceHash: script,
      sourceName: `脚本${script}`,
      supportedMethod: ['search'],
    }));
    const sources = {
      ...sourcesWith(plugins, async () => ({ isEnd: true, data: [] })),
      activeSourceHash: 'c',
    };
    renderApp('/search/x', sources);
    await flush();
    const calls = (sources.callPluginMethod as ReturnType<typeof vi.fn>).mock.calls.map(([c]) => c.hash);
    expect(calls).toEqual(['c:kw']);
    expect(document.querySelector('.chip.is-active')?.textContent).toContain('脚本c');
  });

  it('without a searchable source offers the source manager', async () => {
    renderApp(
      '/search/x',
      sourcesWith([], () => Promise.resolve(null)),
    );
    fireEvent.click(screen.getByRole('button', { name: '前往插件管理' }));
    expect(screen.getByText('插件管理')).toBeTruthy();
  });
});

describe('toplists page', () => {
  it('shows one tab per catalogue and opens a toplist with its source platform', async () => {
    const plugins = [
      { hash: 'a:tx', platform: 'QQ', lxSourceKey: 'tx', sourceHash: 'a', supportedMethod: ['getTopLists'] },
      {
        hash: 'b:tx',
        platform: 'QQ备用',
        lxSourceKey: 'tx',
        sourceHash: 'b',
        supportedMethod: ['getTopLists'],
      },
    ];
    const sources = {
      ...sourcesWith(plugins, async () => [{ title: '官方榜', data: [{ id: 't1', title: '飙升榜' }] }]),
      activeSourceHash: 'b',
    };
    renderApp('/toplist', sources);
    await flush();
    // One tab, named after the catalogue; the active script's delegate stands behind it.
    expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual(['QQ音乐']);
    fireEvent.click(screen.getByText('飙升榜'));
    await flush();
    const detailCall = (sources.callPluginMethod as ReturnType<typeof vi.fn>).mock.calls.at(-1)![0];
    expect(detailCall).toMatchObject({ platform: 'QQ备用', method: 'getTopListDetail' });
  });
});
