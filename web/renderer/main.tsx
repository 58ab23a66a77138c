import '@infra/index';
import { createRoot } from 'react-dom/client';
import { prepareWindow } from '@web/windows';
import '@web/styles/fullscreen-palette.css';
import { installLxWorkerHost } from '@web/sources/worker-host';
import { App } from './App';
import { mainAudioController } from './playback-engine';
import { genericContextMenus, genericModals, registerContextMenus, registerModals } from './overlays';

// Only the main window paints the theme background; the lyric and mini-mode windows stay transparent.
document.body.dataset.window = 'main';

mainAudioController();
installLxWorkerHost();

registerModals(genericModals);
registerContextMenus(genericContextMenus);

const root = document.getElementById('root');
if (root) {
  void prepareWindow().then(() => createRoot(root).render(<App />));
}
