import '@infra/index';
import { createRoot } from 'react-dom/client';
import { useEffect } from 'react';
import { appStateClient, setupAuxiliaryWindow } from '../auxiliary';
import { markReady } from '../ready';

const MINIMODE_KEYS = ['musicItem', 'playerState', 'repeatMode', 'progress', 'isFavorite'];

function MinimodeApp() {
  useEffect(() => appStateClient.subscribeAppState(MINIMODE_KEYS), []);
  useEffect(markReady, []);
  return <div className="l-minimode" />;
}

const root = document.getElementById('root');
if (root) {
  void setupAuxiliaryWindow('MinimodeWindow').then((ready) => {
    if (ready) createRoot(root).render(<MinimodeApp />);
  });
}
