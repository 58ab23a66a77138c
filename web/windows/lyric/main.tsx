import '@infra/index';
import './lyric-window.css';
import { StrictMode, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { setupAuxiliaryWindow } from '../auxiliary';
import { markReady } from '../ready';
import { LyricShell } from './lyric-shell';

function LyricApp() {
  useEffect(markReady, []);
  return <LyricShell />;
}

const root = document.getElementById('root');
if (root) {
  void setupAuxiliaryWindow('LyricWindow').then((ready) => {
    if (ready)
      createRoot(root).render(
        <StrictMode>
          <LyricApp />
        </StrictMode>,
      );
  });
}
