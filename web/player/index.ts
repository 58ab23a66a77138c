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
export { PlayQueue, queueAtom, publishQueue, shuffled, seededRandom } from './queue';
export type { PlayQueueStore, PlayQueueOptions, SetQueueOptions } from './queue';
