export {
  createThemePackService,
  applyThemeAtLoad,
  fetchStoreAddress,
  isHttpsAddress,
  isPackFolder,
} from './service';
export {
  THEMEPACK_KEY,
  THEME_SWITCHED_EVENT,
  type ThemePack,
  type ThemePackConfig,
  type ThemePackService,
} from './types';
