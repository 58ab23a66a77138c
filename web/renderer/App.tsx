import { useEffect } from 'react';
import { markReady } from '@web/windows';
import { ComponentPreview } from './ComponentPreview';
import { OverlayHosts } from './overlays';

export function App() {
  useEffect(markReady, []);
  return (
    <div className="l-app-shell">
      <ComponentPreview />
      <OverlayHosts />
    </div>
  );
}
