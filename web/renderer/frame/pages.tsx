// The page of each route, loaded lazily, so the first frame carries none of them.
import type { ComponentType } from 'react';
import { lazy, useEffect } from 'react';
import { Navigate } from 'react-router';
import { appConfigClient } from '@web/renderer/clients';
import { startupPagePath, type RouteName } from './routes';

export const ROUTE_PAGES: Record<RouteName, ComponentType> = {
  Toplist: lazy(() => import('../features/browse').then((m) => ({ default: m.TopListPage }))),
  ToplistDetail: lazy(() => import('../features/browse').then((m) => ({ default: m.TopListDetailPage }))),
  RecommendSheets: lazy(() => import('../features/browse').then((m) => ({ default: m.RecommendSheetsPage }))),
  NeteaseRecommend: lazy(() =>
    import('../features/netease').then((m) => ({ default: m.NeteaseRecommendPage })),
  ),
  Radio: lazy(() => import('../features/radio').then((m) => ({ default: m.RadioExplorerPage }))),
  Search: lazy(() => import('../features/browse').then((m) => ({ default: m.SearchPage }))),
  MusicSheet: lazy(() => import('../features/browse').then((m) => ({ default: m.MusicSheetPage }))),
  LocalSheet: lazy(() => import('../features/browse').then((m) => ({ default: m.LocalSheetPage }))),
  Album: lazy(() => import('../features/browse').then((m) => ({ default: m.AlbumPage }))),
  Artist: lazy(() => import('../features/browse').then((m) => ({ default: m.ArtistPage }))),
  LocalMusic: lazy(() => import('../features/local-music').then((m) => ({ default: m.LocalMusicPage }))),
  Download: lazy(() => import('../features/downloads').then((m) => ({ default: m.DownloadPage }))),
  RecentlyPlayed: lazy(() =>
    import('../features/recently-played').then((m) => ({ default: m.RecentlyPlayedPage })),
  ),
  PluginManager: lazy(() => import('../features/plugins').then((m) => ({ default: m.PluginManagerPage }))),
  Setting: lazy(() => import('../features/settings').then((m) => ({ default: m.SettingsPage }))),
  Theme: lazy(() => import('../features/theme').then((m) => ({ default: m.ThemePage }))),
};

/** The index route: read once when shown, and replaces its own history entry. */
export function StartupRedirect() {
  return <Navigate to={startupPagePath(appConfigClient.getConfigByKey('customize.startupPage'))} replace />;
}

export function NotFound() {
  useEffect(() => console.warn('[router] no page for', window.location.hash), []);
  return <div className="p-not-found">页面不存在</div>;
}
