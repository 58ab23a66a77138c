// A theme pack as the descriptor "config.json" describes it, and as the service hands it out.

export interface ThemePackConfig {
  name: string;
  preview?: string;
  thumb?: string;
  author?: string;
  authorUrl?: string;
  version?: string;
  description?: string;
  iframe?: { app?: string };
  blurHash?: string;
  [field: string]: unknown;
}

export interface ThemePack extends ThemePackConfig {
  /** "builtin-theme://<id>", "curated-theme://<id>" or the pack folder's path. */
  path: string;
  hash: string;
  builtin: boolean;
}

/** What every window needs to apply the selected pack without loading it. */
export interface ThemePackCache {
  path: string;
  hash: string;
  css: string;
  blurHash: string | null;
  hasIframe: boolean;
}

/** The selection alone: kept apart from the CSS so that a full storage never loses it. */
export interface ThemePackSelection {
  path: string;
  hash: string;
}

export interface ThemePackService {
  /**
   * Applies the selected pack at start. `stored` is the selection the settings file keeps, which
   * wins over the web view's storage; undefined where the file has none yet.
   */
  initCurrentTheme(stored?: ThemePackSelection | null): Promise<ThemePack | null>;
  selectTheme(pack: ThemePack | null): Promise<void>;
  loadAllThemePacks(): Promise<ThemePack[]>;
  installThemePack(path: string): Promise<ThemePack | null>;
  installThemePackFromDirectory(path: string): Promise<ThemePack | null>;
  installRemoteThemePack(address: string, sha256?: string): Promise<ThemePack | null>;
  uninstallThemePack(pack: ThemePack): Promise<void>;
  resolveBundledResUrl(path: string): string | null;
  getCuratedThemeAssetUrl(id: string, relativePath: string): string | null;
}

export const THEMEPACK_KEY = '@infra/themepack' as const;
export const THEME_SWITCHED_EVENT = 'themepack-theme-switched';
/** The host's word that a later launch asked for the default look (the way back from a pack). */
export const DEFAULT_LOOK_EVENT = 'themepack-default-look';
export const BUILTIN_PREFIX = 'builtin-theme://';
export const CURATED_PREFIX = 'curated-theme://';
export const PACK_FOLDER_NAME = 'ulvo-player-themepacks';
