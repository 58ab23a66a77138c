import { SYSTEM_UTIL_KEY, serviceProxy, type SystemUtil } from '@infra/index';

const service = serviceProxy<SystemUtil>(SYSTEM_UTIL_KEY);

export const SystemUtilClient: SystemUtil = {
  exitApp: (...args) => service.exitApp(...args),
  restartApp: (...args) => service.restartApp(...args),
  getCacheSize: (...args) => service.getCacheSize(...args),
  clearCache: (...args) => service.clearCache(...args),
  minimizeWindow: (...args) => service.minimizeWindow(...args),
  showMainWindow: (...args) => service.showMainWindow(...args),
  toggleMaximize: (...args) => service.toggleMaximize(...args),
  toggleVisible: (...args) => service.toggleVisible(...args),
  ignoreMouseEvent: (...args) => service.ignoreMouseEvent(...args),
  enterMinimode: (...args) => service.enterMinimode(...args),
  exitMinimode: (...args) => service.exitMinimode(...args),
  toggleMinimode: (...args) => service.toggleMinimode(...args),
  syncLyricWindow: (...args) => service.syncLyricWindow(...args),
  openExternal: (...args) => service.openExternal(...args),
  openPath: (...args) => service.openPath(...args),
  showItemInFolder: (...args) => service.showItemInFolder(...args),
  showOpenDialog: (...args) => service.showOpenDialog(...args),
  showSaveDialog: (...args) => service.showSaveDialog(...args),
  checkUpdate: (...args) => service.checkUpdate(...args),
  downloadUpdate: (...args) => service.downloadUpdate(...args),
  installUpdate: (...args) => service.installUpdate(...args),
};
