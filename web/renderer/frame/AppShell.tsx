import { useEffect } from 'react';
import { Outlet, useLocation } from 'react-router';
import { emit } from '@infra/index';
import { cx } from '@web/styles';
import { markReady } from '@web/windows';
import { OverlayHosts, closeContextMenu } from '@web/renderer/overlays';
import { firstFrameDrawn } from './first-frame';
import { FullscreenPlayerPanel, QueueDrawerPanel } from './lazy-panels';
import { PlayerBar } from './player-bar';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';
import { firstSegment, ROUTES } from './routes';
import { ImmersiveBackButton, useWayBack } from './way-back';
import './frame.css';

// The host loads the other windows' pages, which share this page's web process, once the frame is
// drawn.
function announceFirstFrame() {
  markReady();
  firstFrameDrawn();
  emit('main-window-first-frame').catch((error: unknown) =>
    console.error('[frame] first frame notice failed:', error),
  );
}

export function AppShell() {
  const { pathname } = useLocation();
  // The radio page fills the window; the back button and Escape lead out of it.
  const immersive = firstSegment(pathname) === ROUTES.Radio.segment;
  useWayBack(immersive);
  useEffect(announceFirstFrame, []);
  // A menu names things of the page it was opened on; a key or a mouse button that leads to
  // another page must not leave it standing over that one.
  useEffect(() => closeContextMenu(), [pathname]);
  return (
    <div className={cx('l-app-shell', immersive && 'l-app-shell--immersive-radio')}>
      <Sidebar />
      <div className="l-app-shell__main">
        <TopBar />
        <main className={cx('l-app-shell__content', immersive && 'l-app-shell__content--immersive')}>
          {immersive && <ImmersiveBackButton />}
          <Outlet />
        </main>
      </div>
      <PlayerBar />
      <QueueDrawerPanel />
      <FullscreenPlayerPanel />
      <OverlayHosts />
    </div>
  );
}
