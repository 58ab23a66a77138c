import '@infra/index';
import { createRoot } from 'react-dom/client';
import { useEffect } from 'react';
import { markReady } from './ready';

function LyricApp() {
  useEffect(markReady, []);
  return <div className="l-lyric" />;
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(<LyricApp />);
}
