export { PlayerState, PlaybackFailureReason } from './player-state';
export type { MediaSource, PlaybackItem } from './player-state';
export {
  playbackSessionId,
  logPlayback,
  setPlaybackLogger,
  summarizeError,
  summarizeSource,
} from './playback-log';
export type { PlaybackLogger, PlaybackLogLevel, ErrorSummary, SourceSummary } from './playback-log';
export { PlaybackError, isPlaybackError, runInWindow, sleep, remainingMs, monotonicNow } from './time-window';
export type { TimeWindow, MediaIssue, PlaybackErrorKind } from './time-window';
export { AlternativeSourcePool } from './alternative-pool';
export type { AlternativeJob, AlternativeLoader } from './alternative-pool';
export { attemptPlayback, isRefreshable, TASK_WINDOW_MS } from './attempt-playback';
export type { AttemptOptions, AttemptOutcome, AttemptStatus } from './attempt-playback';
export { WebAudioController, START_PROGRESS_TIMEOUT, STALL_TIMEOUT } from './audio-controller';
export type { AudioControllerDeps, AudioControllerEvents, RelayAddresses } from './audio-controller';
export { createAudioController } from './audio-controller-registry';
export { hlsJsFactory } from './hls-player';
export type { HlsErrorData, HlsLiveSettings, HlsPlayer, HlsPlayerFactory } from './hls-player';
export { PlayQueue, queueAtom, publishQueue, shuffled, seededRandom } from './queue';
export type { PlayQueueStore, PlayQueueOptions, SetQueueOptions } from './queue';
export {
  QUALITY_KEYS,
  REPEAT_MODES,
  toQualityKey,
  toRepeatMode,
  nextRepeatMode,
  isSameTrack,
} from './player-records';
export type { QualityKey, RepeatMode, PlayErrorPolicy } from './player-records';
export {
  currentMusicAtom,
  playerStateAtom,
  repeatModeAtom,
  progressAtom,
  volumeAtom,
  speedAtom,
  qualityAtom,
  sourceFallbackInfo,
} from './player-atoms';
export type { PlaybackProgress, SourceFallbackInfo } from './player-atoms';
export { MediaPublisher, mediaState } from './media-publisher';
export type { MediaState } from './media-publisher';
export { TrackSources, isSameCatalog } from './track-sources';
export type {
  TrackSource,
  TrackSourceProvider,
  TrackSourceDeps,
  SourceDelegate,
  SourcePlugins,
  MediaSourceRequest,
  MediaSourceAnswer,
  PluginCallOptions,
  DownloadedCopies,
  LocalFiles,
  RadioStreams,
  AccountAddresses,
} from './track-sources';
export { PlayerService, PROGRESS_WRITE_INTERVAL, MAX_CONSECUTIVE_ERRORS } from './player-service';
export type {
  PlayerServiceDeps,
  PlayerAudio,
  PlayerConfig,
  LyricControl,
  NowPlayingBridge,
} from './player-service';
