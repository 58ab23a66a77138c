// What the main window sets up before its frame appears, in order. Clients that are still to come
// take the place their comment names.
import { getDefaultStore } from 'jotai';
import { bindFrameCommands, bindWindowCommands, startLyricWindowLink } from '@web/lyrics';
import { logPlayback } from '@web/player';
import { INTERNATIONAL_PLATFORM } from '@web/radio';
import { markStartupStage } from '@web/windows';
import {
  SystemUtilClient,
  appConfigClient,
  appSyncClient,
  backupClient,
  downloadClient,
  i18nClient,
  mediaMetaClient,
  musicSheetClient,
  pluginClient,
  radioFavourites,
  requestForwarderClient,
  themeClient,
} from '@web/renderer/clients';
import { dismissToast, showToast, toastsAtom } from '@web/renderer/overlays';
import {
  onQuitWhileSaving,
  onQuitWithUnsaved,
  onStoreNotice,
  readTextFile,
  removePath,
  statPath,
  userDataPath,
} from '@infra/storage';
import { shortcutManager } from '@web/renderer/features/shortcuts';
import {
  checkAppUpdateOnStartup,
  getSkipVersion,
  pendingUpdateAtom,
} from '@web/renderer/features/update-notice';
import {
  moveLegacyCurrentMusic,
  runStages,
  startBackgroundTasks,
  type BootStage,
  type BootStep,
} from './bootstrap';
import { setupPlayer } from '../playback-engine';
import { holdForAutomation } from './automation-hold';
import { navigateFrame } from './frame-navigation';
import { openFullscreenPlayer } from './lazy-panels';
import { createConfigFailureTeller } from './config-failure-notice';
import { createQuitNoticeTeller } from './quit-unsaved-notice';
import { UNSAVED_AT_QUIT_FILE, tellOfLastQuit } from './last-quit-notice';
import { createStoreNoticeTeller } from './store-notice-toast';

// A change to a sheet is shown at once and saved behind the user's back: when saving fails or the
// sheet had no room for every song, the user is told, or the change would silently revert.
function setUpMusicSheets(): Promise<void> {
  musicSheetClient.onError((error) =>
    showToast(i18nClient.t('playlist.change_failed', { reason: error.message }), { type: 'warn' }),
  );
  musicSheetClient.onTruncated((_sheetId, count) =>
    showToast(i18nClient.t('playlist.add_truncated', { count }), { type: 'warn' }),
  );
  return musicSheetClient.setup();
}

// A settings change the host did not write, made anywhere in this window.
const tellOfConfigWriteFailure = createConfigFailureTeller({
  show: (title, description) => showToast(title, { type: 'warn', description, duration: 0 }),
  dismiss: dismissToast,
  t: (key, values) => i18nClient.t(key, values),
});

const stages: BootStage[] = [
  { name: 'automation-hold', steps: [{ name: 'hold', run: holdForAutomation }] },
  // The clients that never read the configuration start with it rather than after it: their host
  // round-trips overlap instead of adding up.
  {
    name: 'config',
    steps: [
      {
        name: 'app-config',
        run: () => {
          // Before any client writes a setting (the theme keeps its choice at start).
          appConfigClient.onWriteFailed((_patch, reason) => tellOfConfigWriteFailure(reason));
          return appConfigClient.setup();
        },
      },
      { name: 'i18n', run: () => i18nClient.setup() },
      { name: 'relay', run: () => requestForwarderClient.setup() },
      { name: 'music-sheet', run: setUpMusicSheets },
    ],
  },
  { name: 'legacy', steps: [{ name: 'legacy-current-music', run: () => moveLegacyCurrentMusic() }] },
  {
    name: 'clients',
    steps: [
      { name: 'theme', run: () => themeClient.setup() },
      { name: 'plugins', run: () => pluginClient.setup() },
      { name: 'media-meta', run: () => mediaMetaClient.setup() },
      { name: 'downloads', run: () => downloadClient.setup() },
      // local music client
    ],
  },
  {
    name: 'shortcuts',
    steps: [
      {
        name: 'shortcuts',
        run: () => shortcutManager.setup({ appConfig: appConfigClient, appSync: appSyncClient }),
      },
    ],
  },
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
  { name: 'player', steps: [{ name: 'player', run: setupPlayer }] },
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
      {
        name: 'frame-commands',
        run: () =>
          bindFrameCommands(appSyncClient, {
            openMusicDetail: () => void openFullscreenPlayer(),
            navigate: navigateFrame,
          }),
      },
    ],
  },
  { name: 'desktop-ready', steps: [{ name: 'desktop-ready', run: () => logPlayback('desktop-ready') }] },
];

// Started once the window is ready, in this order, none awaited; each failure only reaches the
// console under the task's name. The radio favourites load joins them with the radio.
const UPDATE_NOTICE_MS = 12_000;

// A settings file the host could not read was moved aside and every setting is at its default: the
// user hears of it once, with where the old file is, and closes the notice when read. The same for
// the stored passwords, and for settings whose values were too long to use.
async function tellOfSettingsReset(): Promise<void> {
  const notice = await appConfigClient.takeResetNotice();
  if (notice === null) return;
  const warn = (title: string, description: string) =>
    showToast(title, { type: 'warn', description, duration: 0 });
  if (notice.settingsKeptAt !== null)
    warn(
      i18nClient.t('app.settings_reset'),
      i18nClient.t('app.settings_reset_kept', { path: notice.settingsKeptAt }),
    );
  if (notice.repairedKeptAt !== null)
    warn(
      i18nClient.t('app.settings_repaired'),
      i18nClient.t('app.store_kept', { path: notice.repairedKeptAt }),
    );
  if (notice.secretsKeptAt !== null)
    warn(i18nClient.t('app.secrets_reset'), i18nClient.t('app.store_kept', { path: notice.secretsKeptAt }));
  if (notice.defaulted.length > 0) {
    const keys = i18nClient.t('app.settings_too_long_keys', { keys: notice.defaulted.join('、') });
    const kept =
      notice.defaultedKeptAt === null ? '' : i18nClient.t('app.store_kept', { path: notice.defaultedKeptAt });
    warn(i18nClient.t('app.settings_too_long'), kept === '' ? keys : `${keys}；${kept}`);
  }
}

// A store of the user's data found its file unusable: what was reset, and where the old file is.
const tellOfStoreNotice = createStoreNoticeTeller({
  show: (title, description) => showToast(title, { type: 'warn', description, duration: 0 }),
  note: (title, description) => void showToast(title, { description, duration: 8_000 }),
  dismiss: dismissToast,
  isShown: (id) =>
    getDefaultStore()
      .get(toastsAtom)
      .some((toast) => toast.id === id),
  t: (key, values) => i18nClient.t(key, values),
});

const tellOfQuitWithUnsaved = createQuitNoticeTeller({
  showWindow: () => SystemUtilClient.showMainWindow(),
  show: (title, description, actionLabel) =>
    showToast(title, { type: 'warn', description, duration: 0, actionLabel, onAction: () => {} }),
  whenGone: (id, callback) => {
    const store = getDefaultStore();
    const check = () => {
      if (!store.get(toastsAtom).some((toast) => toast.id === id)) callback();
    };
    const stop = store.sub(toastsAtom, check);
    check();
    return stop;
  },
  dismiss: dismissToast,
  t: (key, values) => i18nClient.t(key, values),
});

// The quit waits for a save that is still being written: the user sees why the app has not ended.
function tellOfQuitWhileSaving(labels: string[]): () => void {
  SystemUtilClient.showMainWindow();
  const id = showToast(i18nClient.t('app.quit_saving'), {
    description: i18nClient.t('app.quit_saving_stores', { labels: labels.join('、') }),
    duration: 0,
    closable: false,
  });
  return () => dismissToast(id);
}

// The host loads the page again when its web process ended on its own, and says why in the query.
function tellOfPageRecovery(): void {
  const reason = new URLSearchParams(window.location.search).get('recovered');
  if (reason === null) return;
  showToast(i18nClient.t('app.page_recovered'), {
    type: 'warn',
    description: i18nClient.t(
      reason === 'memory' ? 'app.page_recovered_memory' : 'app.page_recovered_crashed',
    ),
    duration: 0,
  });
}

// What the last quit had to end without, noted by the host in the data folder.
function tellOfLastQuitLosses(): Promise<void> {
  return tellOfLastQuit({
    notePath: () => userDataPath(UNSAVED_AT_QUIT_FILE),
    size: async (path) => {
      const entry = await statPath(path);
      return entry?.kind === 'file' ? entry.size : null;
    },
    read: readTextFile,
    remove: removePath,
    show: (title, description) => void showToast(title, { type: 'warn', description, duration: 0 }),
    t: (key, values) => i18nClient.t(key, values),
  });
}

const backgroundTasks: BootStep[] = [
  { name: '[PostBootstrap] Page recovery notice failed:', run: tellOfPageRecovery },
  { name: '[PostBootstrap] Last quit notice failed:', run: tellOfLastQuitLosses },
  { name: '[PostBootstrap] Settings reset notice failed:', run: tellOfSettingsReset },
  {
    name: '[PostBootstrap] Store notices failed:',
    run: () => {
      onStoreNotice(tellOfStoreNotice);
      onQuitWithUnsaved(tellOfQuitWithUnsaved);
      onQuitWhileSaving(tellOfQuitWhileSaving);
    },
  },
  { name: '[radioFavorites] load failed:', run: () => radioFavourites.load(INTERNATIONAL_PLATFORM) },
  {
    name: '[PostBootstrap] Plugin update notices failed:',
    run: () =>
      pluginClient.onPluginUpdateAlert((alert) =>
        showToast(i18nClient.t('plugin.update_notice', { name: alert.sourceName }), {
          description: alert.log,
          duration: UPDATE_NOTICE_MS,
        }),
      ),
  },
  {
    name: '[PostBootstrap] Auto-update plugins failed:',
    run: () =>
      appConfigClient.getConfigByKey('plugin.autoUpdatePlugin') === true
        ? pluginClient.updateAllPlugins()
        : null,
  },
  {
    name: '[PostBootstrap] Check app update failed:',
    run: () =>
      checkAppUpdateOnStartup({
        // An absent value counts as on.
        checkEnabled: () => appConfigClient.getConfigByKey('normal.checkUpdate') !== false,
        checkUpdate: () => SystemUtilClient.checkUpdate(),
        skipVersion: getSkipVersion,
        offer: (details) => getDefaultStore().set(pendingUpdateAtom, details),
      }),
  },
  // Its dialog and the rest of the feature load only now, after the first frame.
  {
    name: '[LegacyMigration]',
    run: () => import('@web/renderer/features/legacy-migration').then((m) => m.offerLegacyMigration()),
  },
  { name: '[PostBootstrap] Init WebDAV auto-sync failed:', run: () => backupClient.initAutoSync() },
];

export async function bootstrapMainWindow(): Promise<void> {
  await runStages(stages, markStartupStage);
  startBackgroundTasks(backgroundTasks);
}
