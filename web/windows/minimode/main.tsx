import '@infra/index';
import './minimode-window.css';
import { StrictMode, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { appStateClient, setupAuxiliaryWindow } from '../auxiliary';
import { markReady } from '../ready';
import { MINIMODE_KEYS, MinimodeCard } from './minimode-card';

function MinimodeApp() {
  useEffect(() => appStateClient.subscribeAppState(MINIMODE_KEYS), []);
  useEffect(markReady, []);
  return <MinimodeCard />;
}

const root = document.getElementById('root');
if (root) {
  void setupAuxiliaryWindow('MinimodeWindow').then((ready) => {
    if (ready)
      createRoot(root).render(
        <StrictMode>
          <MinimodeApp />
        </StrictMode>,
      );
  });
}
