import '@infra/index';
import { createRoot } from 'react-dom/client';
import { useEffect } from 'react';
import { useAppConfig } from '@web/renderer/clients';
import { prepareWindow } from '../prepare-window';
import { markReady } from '../ready';

function LyricApp() {
  const [fontSize] = useAppConfig<number>('lyric.fontSize');
  useEffect(markReady, []);
  return <div className="l-lyric" style={typeof fontSize === 'number' ? { fontSize } : undefined} />;
}

const root = document.getElementById('root');
if (root) {
  void prepareWindow().then(() => createRoot(root).render(<LyricApp />));
}
