export {
  createThemePackService,
  applyThemeAtLoad,
  fetchStoreAddress,
  isHttpsAddress,
  isPackFolder,
} from './service';
export { MAX_PACK_CSS_BYTES, PackCssTooLargeError } from './pack-source';
export {
  THEMEPACK_KEY,
  THEME_SWITCHED_EVENT,
  DEFAULT_LOOK_EVENT,
  type ThemePack,
  type ThemePackConfig,
  type ThemePackService,
} from './types';
