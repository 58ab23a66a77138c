import type { ReactElement } from 'react';
import { AlbumPage } from './album-page';
import { ArtistPage } from './artist-page';
import { LocalSheetPage } from './local-sheet-page';
import { MusicSheetPage } from './music-sheet-page';
import { RecommendSheetsPage } from './recommend-sheets-page';
import { SearchPage } from './search-page';
import { TopListDetailPage } from './toplist-detail-page';
import { TopListPage } from './toplist-page';

export interface BrowseRoute {
  path: string;
  element: ReactElement;
}

// The frame mounts these in its route table.
export const browseRoutes: readonly BrowseRoute[] = [
  { path: '/search/:query', element: <SearchPage /> },
  { path: '/toplist', element: <TopListPage /> },
  { path: '/toplist-detail/:platform', element: <TopListDetailPage /> },
  { path: '/recommend-sheets', element: <RecommendSheetsPage /> },
  { path: '/musicsheet/:platform/:id', element: <MusicSheetPage /> },
  { path: '/album/:platform/:id', element: <AlbumPage /> },
  { path: '/artist/:platform/:id', element: <ArtistPage /> },
  { path: '/local-sheet/:id', element: <LocalSheetPage /> },
];
