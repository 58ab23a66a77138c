// Loaded first by every window: installs the UI services before the page's own start-up, and
// names what the rest of the UI may use of infra's own files (its sub-folders have their own
// index.ts).
import '@web/styles/index.css';
import { applySystemFontStack } from '@web/styles';
import { injectBridges } from './inject';

applySystemFontStack(document.documentElement, navigator.userAgent);
injectBridges();

export { invoke, listen, emit, getCurrentWindowLabel } from './bridge';
export type { Unlisten } from './bridge';
export { getShell } from './shell';
export { pictureAddress } from './picture-address';
export type { UlvoShell } from './shell';
export { installService, getService, serviceProxy } from './registry';
export type { ServiceKey } from './registry';
export { globalContext, whenGlobalContextReady } from './global-context';
export type { AppPath, GlobalContext } from './global-context';
export { FS_UTIL_KEY } from './fs-util';
export type { FsUtil } from './fs-util';
export { I18N_KEY } from './i18n';
export type { I18nService, LanguageAnswer } from './i18n';
export { LOGGER_KEY } from './logger';
export type { DiagnosticLogs, LogLevel, LoggerService, UiLogEntry } from './logger';
export { REQUEST_FORWARDER_KEY } from './request-forwarder';
export type { PortListener, RequestForwarder } from './request-forwarder';
export { SYSTEM_UTIL_KEY, UPDATE_PROGRESS_EVENT } from './system-util';
export type {
  DialogFilter,
  LyricSwitches,
  OpenDialogOptions,
  OpenDialogResult,
  SaveDialogOptions,
  SaveDialogResult,
  SystemUtil,
  UpdateDetails,
  UpdateInfo,
  UpdateProgress,
} from './system-util';
export {
  THEMEPACK_KEY,
  THEME_SWITCHED_EVENT,
  DEFAULT_LOOK_EVENT,
  PackCssTooLargeError,
  fetchStoreAddress,
  isHttpsAddress,
} from './themepack';
export type { ThemePack, ThemePackConfig, ThemePackService } from './themepack';
