export {
  createBuiltinAdapter,
  createBuiltinAdapters,
  createBuiltinAdapterState,
  isBuiltinSourceKey,
  builtinAdapterFor,
  builtinSearchTypes,
  BUILTIN_SOURCE_KEYS,
} from './registry';
export type { BuiltinAdapters, BuiltinAdapterState, BuiltinSourceKey } from './registry';
export type { AdapterHttp, AdapterRequest, AdapterResponse } from './http';
export type {
  AlbumDetail,
  AlbumItem,
  ArtistItem,
  Group,
  LyricRecord,
  MusicItem,
  Paged,
  PlatformAdapter,
  RecommendTags,
  ResolvedSource,
  SearchType,
  SheetDetail,
  SheetItem,
  TagItem,
  TopListDetail,
} from './types';
