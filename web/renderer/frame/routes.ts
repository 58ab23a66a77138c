// The main window's hash routes: one table that the router, the sidebar and every page's links
// read, so that a path is built in exactly one way.

export type RouteName =
  | 'Toplist'
  | 'ToplistDetail'
  | 'RecommendSheets'
  | 'NeteaseRecommend'
  | 'Radio'
  | 'Search'
  | 'MusicSheet'
  | 'LocalSheet'
  | 'Album'
  | 'Artist'
  | 'LocalMusic'
  | 'Download'
  | 'RecentlyPlayed'
  | 'PluginManager'
  | 'Setting'
  | 'Theme';

export type RouteParam = 'platform' | 'id' | 'query';

export interface RouteSpec {
  segment: string;
  params: readonly RouteParam[];
  /** Translation key of the page's title. */
  titleKey: string;
}

export const ROUTES: Readonly<Record<RouteName, RouteSpec>> = {
  Toplist: { segment: 'toplist', params: [], titleKey: 'toplist.title' },
  ToplistDetail: { segment: 'toplist-detail', params: ['platform'], titleKey: 'toplist.title' },
  RecommendSheets: { segment: 'recommend-sheets', params: [], titleKey: 'playlist.recommend' },
  NeteaseRecommend: { segment: 'netease-recommend', params: [], titleKey: 'netease.nav_title' },
  Radio: { segment: 'radio', params: [], titleKey: 'radio.title' },
  Search: { segment: 'search', params: ['query'], titleKey: 'common.search' },
  MusicSheet: { segment: 'musicsheet', params: ['platform', 'id'], titleKey: 'playlist.starred_sheets' },
  LocalSheet: { segment: 'local-sheet', params: ['id'], titleKey: 'playlist.created_sheets' },
  Album: { segment: 'album', params: ['platform', 'id'], titleKey: 'media.album' },
  Artist: { segment: 'artist', params: ['platform', 'id'], titleKey: 'media.artist' },
  LocalMusic: { segment: 'local-music', params: [], titleKey: 'local_music.title' },
  Download: { segment: 'download', params: [], titleKey: 'download.title' },
  RecentlyPlayed: { segment: 'recently-played', params: [], titleKey: 'history.title' },
  PluginManager: { segment: 'plugin-manager', params: [], titleKey: 'plugin.plugin_management' },
  Setting: { segment: 'setting', params: [], titleKey: 'settings.title' },
  Theme: { segment: 'theme', params: [], titleKey: 'theme.title' },
};

export const ROUTE_NAMES = Object.keys(ROUTES) as RouteName[];

export type RouteParams = Partial<Record<RouteParam, string | number>>;

/** "/", the segment, then each parameter percent-encoded behind its own "/". */
export function routePath(name: RouteName, params: RouteParams = {}): string {
  const spec = ROUTES[name];
  const parts = spec.params.map((param) => {
    const value = params[param];
    if (value === undefined) throw new Error(`route ${name} needs the parameter ${param}`);
    return '/' + encodeURIComponent(String(value));
  });
  return '/' + spec.segment + parts.join('');
}

/** The router's pattern of a route, relative to the root path. */
export function routePattern(name: RouteName): string {
  const spec = ROUTES[name];
  return [spec.segment, ...spec.params.map((param) => ':' + param)].join('/');
}

/** The first segment of a path ("" for the root), which marks the active sidebar entry. */
export function firstSegment(pathname: string): string {
  return pathname.split('/').filter(Boolean)[0] ?? '';
}

export const FAVORITE_SHEET_ID = 'favorite';

export const STARTUP_PAGES = [
  { value: 'favorite', labelKey: 'media.default_favorite_sheet_name' },
  { value: 'local-music', labelKey: 'local_music.title' },
  { value: 'recently-played', labelKey: 'history.title' },
  { value: 'toplist', labelKey: 'toplist.title' },
  { value: 'recommend-sheets', labelKey: 'playlist.recommend' },
  { value: 'netease-recommend', labelKey: 'netease.nav_title' },
  { value: 'radio', labelKey: 'radio.title' },
] as const;

export type StartupPage = (typeof STARTUP_PAGES)[number]['value'];

/** Where the index route leads; a stored value that is not one of the choices counts as favourites. */
export function startupPagePath(stored: unknown): string {
  const known = STARTUP_PAGES.find((page) => page.value === stored);
  if (!known || known.value === 'favorite') return routePath('LocalSheet', { id: FAVORITE_SHEET_ID });
  return '/' + known.value;
}
