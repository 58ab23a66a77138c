export { usePagedLoader, type PagedAnswer, type PagedLoader, type PagedState } from './use-paged-loader';
export { useFiltered, matchesFilter } from './use-filtered';
export { useSongPages } from './use-song-pages';
