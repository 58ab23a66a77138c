export { matchesSongSearch, useSongSearch } from './song-search';
export { openSongMenu } from './song-menu';
export { songStatusColumn } from './song-status';
export { useHiddenColumns, useListSelection } from './song-columns';
