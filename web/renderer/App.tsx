import { useEffect } from 'react';
import { markReady } from '@web/windows/ready';
import { OverlayHosts } from './overlays';

export function App() {
  useEffect(markReady, []);
  return (
    <div className="l-app-shell">
      <h1>UlvoPlayer</h1>
      <OverlayHosts />
    </div>
  );
}
