import '@infra/index';
import { createRoot } from 'react-dom/client';
import { useEffect } from 'react';
import { markReady } from './ready';

function MinimodeApp() {
  useEffect(markReady, []);
  return <div className="l-minimode" />;
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(<MinimodeApp />);
}
