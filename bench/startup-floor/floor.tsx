// The floor of the start-up benchmark: the UI stack of the main window (React 19 and React Router
// with hash routes) rendering a small frame of the same shape, with Chinese text in a few sizes
// and weights, and nothing of the player. It reports the time from the first passive effect, as
// the player's frame does.
import { StrictMode, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { Link, Outlet, RouterProvider, createHashRouter } from 'react-router';

declare global {
  interface Window {
    webkit: { messageHandlers: { ready: { postMessage(value: number): void } } };
  }
}

const NAV = ['排行榜', '热门歌单', '网易云推荐', '电台', '本地音乐', '下载管理', '最近播放', '我喜欢'];
const FOOTER = ['插件管理', '主题广场', '设置'];

function Icon() {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2">
      <path d="M9 18V5l12-2v13" />
      <circle cx="6" cy="18" r="3" />
    </svg>
  );
}

function Frame() {
  useEffect(() => window.webkit.messageHandlers.ready.postMessage(Date.now()), []);
  return (
    <div style={{ display: 'flex', height: '100vh', color: '#f4f4f5', fontFamily: 'system-ui, sans-serif' }}>
      <nav style={{ width: 220, padding: 12, fontSize: 14 }}>
        <div style={{ fontSize: 18, fontWeight: 700 }}>Ulvo</div>
        <div style={{ fontSize: 11, fontWeight: 600, color: '#a1a1aa' }}>在线</div>
        {NAV.map((title, index) => (
          <Link key={title} to={`/page/${index}`} style={{ display: 'flex', gap: 8, padding: '6px 8px' }}>
            <Icon />
            {title}
          </Link>
        ))}
        <div style={{ display: 'flex', gap: 8 }}>
          {FOOTER.map((title) => (
            <button key={title} title={title}>
              <Icon />
            </button>
          ))}
        </div>
      </nav>
      <main style={{ flex: 1 }}>
        <header style={{ height: 56, display: 'flex', gap: 8, alignItems: 'center' }}>
          <button title="后退">‹</button>
          <button title="前进">›</button>
          <input placeholder="搜索歌曲、歌手、专辑..." />
        </header>
        <Outlet />
      </main>
      <footer style={{ position: 'fixed', left: 0, right: 0, bottom: 0, height: 72, background: '#18181b' }}>
        <strong style={{ fontSize: 14 }}>未在播放</strong>
        <span style={{ fontSize: 12, color: '#a1a1aa' }}>00:00 / 00:00</span>
      </footer>
    </div>
  );
}

const router = createHashRouter([
  { path: '/', element: <Frame />, children: [{ path: '*', element: <p>我喜欢</p> }] },
]);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <RouterProvider router={router} />
  </StrictMode>,
);
