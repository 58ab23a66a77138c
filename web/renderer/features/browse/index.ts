import './browse.css';

export {
  browseRoutes,
  SearchPage,
  TopListPage,
  TopListDetailPage,
  RecommendSheetsPage,
  MusicSheetPage,
  AlbumPage,
  ArtistPage,
  LocalSheetPage,
  type BrowseRoute,
} from './routes';
export {
  BrowseSourcesProvider,
  useBrowseSources,
  type BrowseSources,
  type BrowseDelegate,
  type BrowseDelegateMeta,
  type PluginCall,
} from './sources';
export { browsePaths } from './navigation';
export { searchStore } from './search-store';
// The song rows' heart, download mark and menus, for other features' song lists.
export { favoriteStatusColumn, openAddToSheet, openMusicItemMenu } from './components';
export { useFiltered } from './hooks';
