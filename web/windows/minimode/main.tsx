import '@infra/index';
import { createRoot } from 'react-dom/client';
import { prepareWindow } from '../prepare-window';
import { useEffect } from 'react';
import { markReady } from '../ready';

function MinimodeApp() {
  useEffect(markReady, []);
  return <div className="l-minimode" />;
}

const root = document.getElementById('root');
if (root) {
  void prepareWindow().then(() => createRoot(root).render(<MinimodeApp />));
}
