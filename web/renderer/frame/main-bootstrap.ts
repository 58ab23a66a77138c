// What the main window sets up before its frame appears, in order. Clients that are still to come
// take the place their comment names.
import { bindWindowCommands, startLyricWindowLink } from '@web/lyrics';
import { logPlayback } from '@web/player';
import { markStartupStage } from '@web/windows';
import {
  SystemUtilClient,
  appConfigClient,
  appSyncClient,
  i18nClient,
  mediaMetaClient,
  musicSheetClient,
  requestForwarderClient,
} from '@web/renderer/clients';
import { offerLegacyMigration } from '@web/renderer/features/legacy-migration';
import {
  moveLegacyCurrentMusic,
  runStages,
  startBackgroundTasks,
  type BootStage,
  type BootStep,
} from './bootstrap';
import { holdForAutomation } from './automation-hold';

const stages: BootStage[] = [
  { name: 'automation-hold', steps: [{ name: 'hold', run: holdForAutomation }] },
  { name: 'config', steps: [{ name: 'app-config', run: () => appConfigClient.setup() }] },
  { name: 'legacy', steps: [{ name: 'legacy-current-music', run: () => moveLegacyCurrentMusic() }] },
  {
    name: 'clients',
    steps: [
      { name: 'i18n', run: () => i18nClient.setup() },
      // theme pack client
      { name: 'relay', run: () => requestForwarderClient.setup() },
      // source-script client
      { name: 'music-sheet', run: () => musicSheetClient.setup() },
      { name: 'media-meta', run: () => mediaMetaClient.setup() },
      // download and local music clients
    ],
  },
  // in-app shortcuts
  {
    name: 'lyric-window',
    steps: [
      {
        name: 'lyric-window-link',
        run: () =>
          startLyricWindowLink(appConfigClient, (switches) => SystemUtilClient.syncLyricWindow(switches)),
      },
    ],
  },
  // player service
  {
    name: 'window-commands',
    steps: [
      {
        name: 'window-commands',
        run: () =>
          bindWindowCommands(appSyncClient, {
            getConfigByKey: (key) => appConfigClient.getConfigByKey(key),
            setConfig: (patch) => appConfigClient.setConfig(patch),
            toggleMinimode: () => SystemUtilClient.toggleMinimode(),
          }),
      },
    ],
  },
  { name: 'desktop-ready', steps: [{ name: 'desktop-ready', run: () => logPlayback('desktop-ready') }] },
];

// Started once the window is ready, none awaited: radio favourites, source-script update notices
// and updates, the application update check, legacy data detection and WebDAV auto-sync.
const backgroundTasks: BootStep[] = [{ name: '[LegacyMigration]', run: offerLegacyMigration }];

export async function bootstrapMainWindow(): Promise<void> {
  await runStages(stages, markStartupStage);
  startBackgroundTasks(backgroundTasks);
}
