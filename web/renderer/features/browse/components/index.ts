export { ArtistGrid, type ArtistGridProps, type ArtistItem } from './artist-grid';
export { FavoriteButton, favoriteStatusColumn } from './favorite-button';
export { ADD_TO_SHEET_MODAL, MUSIC_ITEM_MENU, openAddToSheet, openMusicItemMenu } from './menus';
export { SourceTabs, pickDelegate } from './page-tabs';
export { SongListSection, type SongListSectionProps } from './song-list-section';
