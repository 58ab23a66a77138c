import { useEffect, useSyncExternalStore } from 'react';
import { markReady } from '@web/windows';
import { ComponentPreview } from './ComponentPreview';
import { PluginManagerPage } from './features/plugins';
import { OverlayHosts } from './overlays';

const subscribeToHash = (onChange: () => void) => {
  window.addEventListener('hashchange', onChange);
  return () => window.removeEventListener('hashchange', onChange);
};

// Stands in for the route table until the main window's frame arrives: the source manager answers
// at its own route address, every other address shows the component preview.
function usePageAddress(): string {
  return useSyncExternalStore(subscribeToHash, () => window.location.hash);
}

export function App() {
  useEffect(markReady, []);
  const address = usePageAddress();
  return (
    <div className="l-app-shell">
      {address.startsWith('#/plugin-manager') ? <PluginManagerPage /> : <ComponentPreview />}
      <OverlayHosts />
    </div>
  );
}
