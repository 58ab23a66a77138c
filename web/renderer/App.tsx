import { useEffect } from 'react';
import { HashRouter, Route, Routes } from 'react-router';
import { markReady } from '@web/windows';
import { ComponentPreview } from './ComponentPreview';
import { browseRoutes } from './features/browse';
import { OverlayHosts } from './overlays';

export function App() {
  useEffect(markReady, []);
  return (
    <HashRouter>
      <div className="l-app-shell">
        <div className="l-app-shell__content" style={{ height: '100vh', overflow: 'auto' }}>
          <Routes>
            {browseRoutes.map((route) => (
              <Route key={route.path} path={route.path} element={route.element} />
            ))}
            <Route path="*" element={<ComponentPreview />} />
          </Routes>
        </div>
        <OverlayHosts />
      </div>
    </HashRouter>
  );
}
