import { useEffect } from 'react';
import { markReady } from '@web/windows';
import { ComponentPreview } from './ComponentPreview';
import { FullscreenPlayer } from './features/fullscreen-player';
import { QueueDrawer } from './features/queue-drawer';
import { OverlayHosts } from './overlays';

export function App() {
  useEffect(markReady, []);
  return (
    <div className="l-app-shell">
      <ComponentPreview />
      <QueueDrawer />
      <FullscreenPlayer />
      <OverlayHosts />
    </div>
  );
}
