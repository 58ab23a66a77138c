import { APP_CONFIG_KEY, createAppConfigService } from './app-config';
import {
  APP_SYNC_AUXILIARY_KEY,
  APP_SYNC_KEY,
  createAppSyncAuxiliaryService,
  createAppSyncService,
} from './app-sync';
import { emit, getCurrentWindowLabel, invoke, listen } from './bridge';
import { FS_UTIL_KEY, createFsUtil } from './fs-util';
import { initGlobalContext } from './global-context';
import { I18N_KEY, createI18nService } from './i18n';
import { LOGGER_KEY, createLoggerService } from './logger';
import { MUSIC_SHEET_KEY, createMusicSheetService } from './music-sheet';
import { LOCAL_MUSIC_KEY, createLocalMusicLibrary } from './local-music';
import { MEDIA_META_KEY, createMediaMetaStore } from './media-meta';
import { DOWNLOAD_MANAGER_KEY, createDownloadManager } from './download-manager';
import { BACKUP_KEY, createBackupService } from './backup';
import { NETEASE_ACCOUNT_KEY, createNeteaseAccountService, windowAnswerReader } from './netease-account';
import { installService } from './registry';
import {
  flushAllJsonFileStores,
  storesBeingWritten,
  storesWithChanges,
  tellQuitWithUnsaved,
  tellWhileQuitSaves,
} from './storage';
import { REQUEST_FORWARDER_KEY, createRequestForwarder } from './request-forwarder';
import { SYSTEM_UTIL_KEY, createSystemUtil } from './system-util';
import { THEMEPACK_KEY, applyThemeAtLoad, createThemePackService } from './themepack';

const BEFORE_QUIT_EVENT = 'app-before-quit';
// Tells the host, as the quit begins, which stores this page is about to write: it waits for that
// save itself, however long it keeps the page's thread busy (within its limit), and names those
// stores at the next start if the save never ends.
const QUIT_SAVING_EVENT = 'app-quit-saving';

type Step = { name: string; install: () => void };

// Changes that still cannot be written when the app quits are lost with it: the user hears which.
async function saveBeforeQuit(): Promise<void> {
  const stores = storesWithChanges();
  if (stores.length > 0) await emit(QUIT_SAVING_EVENT, { stores }).catch(() => undefined);
  const unsaved = await tellWhileQuitSaves(flushAllJsonFileStores(), storesBeingWritten);
  await tellQuitWithUnsaved(unsaved);
}

// Installation order matters: later services may use earlier ones while they set up.
const steps: Step[] = [
  // 1. global context; not awaited: readiness is what later stores wait for
  { name: 'globalContext', install: () => void initGlobalContext() },
  // The host waits for this before it closes the windows, so that no debounced save is lost.
  { name: 'saveOnQuit', install: () => void listen(BEFORE_QUIT_EVENT, saveBeforeQuit) },
  { name: APP_CONFIG_KEY, install: () => installService(APP_CONFIG_KEY, createAppConfigService()) },
  { name: SYSTEM_UTIL_KEY, install: () => installService(SYSTEM_UTIL_KEY, createSystemUtil()) },
  { name: FS_UTIL_KEY, install: () => installService(FS_UTIL_KEY, createFsUtil()) },
  { name: LOGGER_KEY, install: () => installService(LOGGER_KEY, createLoggerService()) },
  { name: I18N_KEY, install: () => installService(I18N_KEY, createI18nService()) },
  {
    name: REQUEST_FORWARDER_KEY,
    install: () => installService(REQUEST_FORWARDER_KEY, createRequestForwarder()),
  },
  // Only the main window owns the player; the others mirror its state and send it commands.
  {
    name: APP_SYNC_KEY,
    install: () => {
      if (getCurrentWindowLabel() === 'main') installService(APP_SYNC_KEY, createAppSyncService());
      else installService(APP_SYNC_AUXILIARY_KEY, createAppSyncAuxiliaryService());
    },
  },
  // Every window shows the selected theme from its first frame: its CSS is applied here, before
  // the window's own start-up renders anything.
  {
    name: THEMEPACK_KEY,
    install: () => {
      installService(THEMEPACK_KEY, createThemePackService());
      applyThemeAtLoad();
    },
  },
  // 10. library services; each loads its file on first use, so windows that never call one pay nothing
  { name: MUSIC_SHEET_KEY, install: () => installService(MUSIC_SHEET_KEY, createMusicSheetService()) },
  { name: MEDIA_META_KEY, install: () => installService(MEDIA_META_KEY, createMediaMetaStore()) },
  {
    name: LOCAL_MUSIC_KEY,
    // The library and its idle rescan belong to the main window alone.
    install: () => {
      if (getCurrentWindowLabel() === 'main') installService(LOCAL_MUSIC_KEY, createLocalMusicLibrary());
    },
  },
  // The queue runs in the main window only: it owns the downloads and the plugin manager they use.
  {
    name: DOWNLOAD_MANAGER_KEY,
    install: () => {
      if (getCurrentWindowLabel() === 'main') installService(DOWNLOAD_MANAGER_KEY, createDownloadManager());
    },
  },
  // Backups and the WebDAV sync follow the main window's sheets.
  {
    name: BACKUP_KEY,
    install: () => {
      if (getCurrentWindowLabel() === 'main') installService(BACKUP_KEY, createBackupService());
    },
  },
  // 11. @infra/plugin-manager
  // The account's commands answer the main window only.
  {
    name: NETEASE_ACCOUNT_KEY,
    install: () => {
      if (getCurrentWindowLabel() === 'main')
        installService(NETEASE_ACCOUNT_KEY, createNeteaseAccountService(invoke, {}, windowAnswerReader()));
    },
  },
];

let injected = false;

export function injectBridges(): void {
  if (injected) return;
  injected = true;
  try {
    for (const step of steps) step.install();
    console.log('[TauriBridge] Synchronously auto-injected all context bridges.');
  } catch (error) {
    console.error('[TauriBridge] Failed to synchronously inject bridges:', error);
  }
}
