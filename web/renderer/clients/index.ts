// The window-side clients of the infra services.
export { AppConfigClient, appConfigClient, useAppConfig, type ConfigCallback } from './app-config-client';
export { configWriteFailureTexts } from './config-write-failure';
export { appSyncClient, type AppSyncClient } from './app-sync-client';
export { backupClient, usePasswordFile, useSyncStatus, type BackupClient } from './backup-client';
export { FsUtilClient } from './fs-util-client';
export { LocalMusicClient, localMusicClient } from './local-music-client';
export { MediaMetaClient, mediaMetaClient } from './media-meta-client';
export {
  useRecentlyPlayed,
  addRecentlyPlayed,
  removeRecentlyPlayed,
  clearRecentlyPlayed,
  RECENTLY_PLAYED_SHEET_ID,
} from './recently-played-client';
export { I18nClient, i18nClient, useLabel, useLangNames } from './i18n-client';
export { RendererLogger, rendererLogger, messageText } from './logger';
export { RequestForwarderClient, requestForwarderClient } from './request-forwarder-client';
export { SystemUtilClient } from './system-util-client';
export {
  MusicSheetClient,
  musicSheetClient,
  playQueueBridge,
  sheetListAtom,
  starredSheetsAtom,
  currentMusicListAtom,
  currentSheetIdAtom,
  currentSheetLoadingAtom,
  favoriteKeysAtom,
  starredKeysAtom,
  useSheetList,
  useSheetMeta,
  useStarredSheets,
  useOpenSheetSongs,
  useIsFavorite,
  useIsSheetStarred,
} from './music-sheet-client';
export {
  pluginSources,
  pluginLyrics,
  playerToast,
  useCurrentMusic,
  usePlayerState,
  useRepeatMode,
  useProgress,
  useVolume,
  useSpeed,
  useQuality,
  useSourceFallbackInfo,
} from './player-client';
export {
  PluginClient,
  pluginClient,
  pluginListAtom,
  pluginMetaAtom,
  pluginCheckAtom,
  activeSourceHashAtom,
} from './plugin-client';
export {
  DownloadClient,
  downloadClient,
  useDownloaded,
  useDownloadTasks,
  useActiveTaskStatus,
  useDownloadProgress,
  type DownloadedRecord,
} from './download-client';
export {
  ThemeClient,
  themeClient,
  currentThemeAtom,
  themePackListAtom,
  useCurrentTheme,
  useThemePacks,
  type RemoteInstallOptions,
} from './theme-client';
export { radioFavourites, useRadioFavourites, useIsRadioFavourite } from './radio-client';
export { neteaseAccount, useNeteaseStatus } from './netease-account-client';
