export { browseRoutes, type BrowseRoute } from './browse-routes';
export { SearchPage } from './search-page';
export { TopListPage } from './toplist-page';
export { TopListDetailPage } from './toplist-detail-page';
export { RecommendSheetsPage } from './recommend-sheets-page';
export { MusicSheetPage } from './music-sheet-page';
export { AlbumPage } from './album-page';
export { ArtistPage } from './artist-page';
export { LocalSheetPage } from './local-sheet-page';
