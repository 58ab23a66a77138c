import '@infra/index';
import { createRoot } from 'react-dom/client';
import { prepareWindow } from '@web/windows';
import '@web/styles/fullscreen-palette.css';
import { bindWindowCommands, startLyricWindowLink } from '@web/lyrics';
import { installLxWorkerHost } from '@web/sources/worker-host';
import { installPluginManager } from '@web/sources/plugin-manager';
import { App } from './App';
import {
  appConfigClient,
  appSyncClient,
  downloadClient,
  mediaMetaClient,
  pluginClient,
  SystemUtilClient,
} from './clients';
import { legacyMigrationModals, offerLegacyMigration } from './features/legacy-migration';
import { localMusicModals } from './features/local-music';
import { pluginModals } from './features/plugins';
import { sheetContextMenus, sheetDialogModals } from './features/sheet-dialogs';
import { mainAudioController, setupPlayer } from './playback-engine';
import { genericContextMenus, genericModals, registerContextMenus, registerModals } from './overlays';

// Only the main window paints the theme background; the lyric and mini-mode windows stay transparent.
document.body.dataset.window = 'main';

mainAudioController();
installLxWorkerHost();
installPluginManager();
void pluginClient.setup();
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

const root = document.getElementById('root');
if (root) {
  void prepareWindow().then(async () => {
    startLyricWindowLink(appConfigClient, (switches) => SystemUtilClient.syncLyricWindow(switches));
    bindWindowCommands(appSyncClient, {
      getConfigByKey: (key) => appConfigClient.getConfigByKey(key),
      setConfig: (patch) => appConfigClient.setConfig(patch),
      toggleMinimode: () => SystemUtilClient.toggleMinimode(),
    });
    mediaMetaClient.setup();
    downloadClient.setup().catch((error: unknown) => console.error('[downloadManager] setup failed:', error));
    await setupPlayer();
    createRoot(root).render(<App />);
    void offerLegacyMigration();
  });
}
