import '@infra/index';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from 'react-router';
import '@web/styles/fullscreen-palette.css';
import { defaultAlbumCover } from '@web/assets';
import { installLxWorkerHost } from '@web/sources/worker-host';
import { installPluginManager } from '@web/sources/plugin-manager';
import { exposeForAutomation, markStartupStage } from '@web/windows';
import { downloadClient, pluginClient } from './clients';
import { MUSIC_ITEM_MENU, musicItemMenus } from './features/music-item-menu';
import {
  afterFirstFrame,
  bootstrapMainWindow,
  createMainRouter,
  installBackdrop,
  openFullscreenPlayer,
  registerPlayerPanels,
  runPageLoad,
  toggleQueueDrawer,
} from './frame';
import { sheetContextMenus, sheetDialogModals } from './features/sheet-dialogs';
import { mainWindowDialogs } from './main-window-dialogs';
import { mainAudioController } from './playback-engine';
import {
  genericContextMenus,
  genericModals,
  openContextMenu,
  registerContextMenus,
  registerModals,
} from './overlays';

// Only the main window paints the theme background; the lyric and mini-mode windows stay transparent.
document.body.dataset.window = 'main';
// Painting and encoding the glow's bitmap takes a few tens of ms: the first frame shows the theme's
// own CSS glow, and the bitmap that keeps scrolling cheap replaces it right after.
afterFirstFrame(() => installBackdrop());

// The default cover is a large picture that the player bar shows from the first frame: decoding it
// now, off the page's thread, spares that frame the work.
const cover = new Image();
cover.src = defaultAlbumCover;
void cover.decode().catch(() => undefined);

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('Root element not found');

mainAudioController();
installLxWorkerHost();
installPluginManager();
registerModals(genericModals);
registerModals(sheetDialogModals);
registerModals(mainWindowDialogs);
registerContextMenus(genericContextMenus);
registerContextMenus(musicItemMenus);
registerContextMenus(sheetContextMenus);
registerPlayerPanels({ openFullscreenPlayer, toggleQueueDrawer });
// Handles for the whole-app tests, which drive the window through WebDriver; a window nobody
// automates carries none of them.
exposeForAutomation({
  'plugin-client': pluginClient,
  'download-client': downloadClient,
  'music-item-menu': {
    open: (x: number, y: number, context: unknown) => openContextMenu(MUSIC_ITEM_MENU, { x, y }, context),
  },
  'queue-drawer': { toggle: toggleQueueDrawer },
  'fullscreen-player': { open: openFullscreenPlayer },
  '@radio/scene-mount': {
    mount: (options: { stations: number }) =>
      import('./features/radio/scene').then((scene) => scene.mountSceneForAutomation(options)),
  },
});

markStartupStage('script');
void runPageLoad({
  root: createRoot(rootElement),
  bootstrap: bootstrapMainWindow,
  renderApp: () => (
    <StrictMode>
      <RouterProvider router={createMainRouter()} />
    </StrictMode>
  ),
});
