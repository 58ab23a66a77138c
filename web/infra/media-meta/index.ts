export { MEDIA_META_KEY, createMediaMetaStore, metaKey } from './store';
export type {
  AssociatedLyric,
  DownloadData,
  MediaMetaData,
  MediaMetaEntry,
  MediaMetaService,
  MediaMetaStore,
  MetaChange,
  MetaChangeListener,
  TrackRef,
} from './store';
