// The list components every page that shows songs, albums or sheets is built from.
export { SongTable, type SongTableProps, type SongRowEventInfo, type SongColumnId } from './song-table';
export { ListFooter, type ListFooterProps } from './list-footer';
export {
  MediaGrid,
  artworkOf,
  mediaKey,
  useNearViewport,
  type MediaGridProps,
  type MediaGridItem,
} from './media-grid';
export { SheetHeader, type SheetHeaderProps, type SheetHeaderInfo } from './sheet-header';
export { SongToolbar, type SongToolbarProps } from './song-toolbar';
export {
  ListPlaybackProvider,
  isSameTrack,
  useListPlayback,
  type ListPlayback,
  type TrackRef,
} from './list-playback';
export { formatDuration } from './format-duration';
export { dragSortResult, type DragSortResult } from './drag-sort';
export { useDragAccessibility, type DragAccessibility } from './drag-announcements';
