export { LyricParser, parseLyricImpl, parseMetaImpl, parseTime, timeToLrctime } from './lyric-parser';
export type { LyricLine, LyricMeta, LyricParserOptions, LyricTextOptions } from './lyric-parser';
export { associatedLyricItemAtom, lyricStateAtom } from './lyric-atoms';
export type { LyricState } from './lyric-atoms';
export { LyricManager } from './lyric-manager';
export type {
  LyricAnswer,
  LyricManagerDeps,
  LyricMusicItem,
  LyricSource,
  OutsideLyricLookup,
  PlaybackProgress,
  TrackLyricMeta,
  TrackMetaStore,
} from './lyric-manager';
export { startAuxFeed } from './aux-feed';
export type {
  AuxFeedDeps,
  FavouriteSheetView,
  FeedMusicItem,
  PlayerStateAtoms,
  RadioFavouritesView,
  StatePublisher,
} from './aux-feed';
export { bindFrameCommands, bindPlayerCommands, bindWindowCommands } from './aux-commands';
export type {
  CommandPlayer,
  CommandRegistrar,
  FavouriteToggles,
  FrameCommandTargets,
  RepeatMode,
  WindowCommandTargets,
} from './aux-commands';
export { startLyricWindowLink } from './lyric-window-link';
export type { LyricLinkConfig, LyricSwitches } from './lyric-window-link';
