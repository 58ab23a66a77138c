import '@infra/index';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from 'react-router';
import '@web/styles/fullscreen-palette.css';
import { installLxWorkerHost } from '@web/sources/worker-host';
import { installPluginManager } from '@web/sources/plugin-manager';
import { markStartupStage } from '@web/windows';
import { downloadClient, pluginClient } from './clients';
import { legacyMigrationModals } from './features/legacy-migration';
import { localMusicModals } from './features/local-music';
import { pluginModals } from './features/plugins';
import { sheetContextMenus, sheetDialogModals } from './features/sheet-dialogs';
import { bootstrapMainWindow, createMainRouter, runPageLoad } from './frame';
import { mainAudioController } from './playback-engine';
import { genericContextMenus, genericModals, registerContextMenus, registerModals } from './overlays';

// Only the main window paints the theme background; the lyric and mini-mode windows stay transparent.
document.body.dataset.window = 'main';

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('Root element not found');

mainAudioController();
installLxWorkerHost();
installPluginManager();
// Until the source manager page exists, the whole-app tests reach the source check here.
(window as unknown as Record<string, unknown>)['plugin-client'] = pluginClient;
// Likewise the download page: the whole-app tests read the downloaded state here.
(window as unknown as Record<string, unknown>)['download-client'] = downloadClient;
registerModals(genericModals);
registerModals(legacyMigrationModals);
registerModals(pluginModals);
registerModals(sheetDialogModals);
registerModals(localMusicModals);
registerContextMenus(genericContextMenus);
registerContextMenus(sheetContextMenus);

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
