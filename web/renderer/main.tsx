import '@infra/index';
import { createRoot } from 'react-dom/client';
import { prepareWindow } from '@web/windows';
import '@web/styles/fullscreen-palette.css';
import { App } from './App';
import { genericContextMenus, genericModals, registerContextMenus, registerModals } from './overlays';

// Only the main window paints the theme background; the lyric and mini-mode windows stay transparent.
document.body.dataset.window = 'main';

registerModals(genericModals);
registerContextMenus(genericContextMenus);

const root = document.getElementById('root');
if (root) {
  void prepareWindow().then(() => createRoot(root).render(<App />));
}
