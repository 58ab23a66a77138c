import { getDefaultStore } from 'jotai';
import { isRadioItem, slimMusicItem, type MusicItem } from '@infra/music-sheet';
import { localJsonStore } from '@infra/storage';
import { LxRuntimeError, scriptErrorOf, scriptFailureReason, scriptNameOf, toLxFailure } from '@web/sources';
import { attemptPlayback, TASK_WINDOW_MS, type AttemptOutcome } from './attempt-playback';
import type { WebAudioController } from './audio-controller';
import { MediaPublisher, mediaState, type MediaState } from './media-publisher';
import {
  currentMusicAtom,
  playerStateAtom,
  progressAtom,
  qualityAtom,
  repeatModeAtom,
  sourceFallbackInfo,
  speedAtom,
  volumeAtom,
} from './player-atoms';
import {
  isRadioMusic,
  isSameTrack,
  nextRepeatMode,
  toQualityKey,
  toRepeatMode,
  type PlayErrorPolicy,
  type QualityKey,
  type RepeatMode,
} from './player-records';
import { PlayerState, type PlaybackFailureReason } from './player-state';
import { logPlayback, summarizeError } from './playback-log';
import { queueAtom, type PlayQueue } from './queue';
import {
  PlaybackError,
  isPlaybackError,
  monotonicNow,
  runInWindow,
  type MediaIssue,
  type TimeWindow,
} from './time-window';
import { shownLength } from './track-length';
import type { SourcePlugins, TrackSource, TrackSources } from './track-sources';

type Store = ReturnType<typeof getDefaultStore>;

export type PlayerAudio = Pick<
  WebAudioController,
  | 'playerState'
  | 'hasSource'
  | 'prepareTrack'
  | 'setTrackSource'
  | 'playUntilProgress'
  | 'pause'
  | 'seekTo'
  | 'setVolume'
  | 'setSpeed'
  | 'setSinkId'
  | 'clearSource'
  | 'reset'
  | 'on'
>;

export interface PlayerConfig {
  getConfigByKey(key: string): unknown;
  onConfigUpdated(callback: (patch: Record<string, unknown>) => void): void;
}

export interface LyricControl {
  fetchLyric(item: MusicItem): unknown;
  updatePosition(seconds: number): void;
  reset(): void;
  refreshLyric(item: MusicItem): unknown;
  getUserOffset(): number;
  setUserOffset(seconds: number): void;
}

export interface PlayerServiceDeps {
  controller: PlayerAudio;
  queue: PlayQueue;
  sources: TrackSources;
  plugins: SourcePlugins;
  config: PlayerConfig;
  /** Shows a warning toast by its translation key. */
  toast(key: string, params?: Record<string, string>, durationMs?: number): void;
  recentlyPlayed?: { add(item: MusicItem): unknown };
  lyrics?: LyricControl;
  /** The system's media controls: where the now-playing state goes and whence their commands come. */
  nowPlaying?: NowPlayingBridge;
  appVersion?: () => string;
  store?: Store;
  /** The page's own events (network, visibility, unload, output devices); off in unit tests. */
  attachWindowEvents?: boolean;
}

export interface NowPlayingBridge {
  publish(state: MediaState): Promise<unknown> | void;
  onCommand(handler: (command: unknown) => void): void;
}

export interface PlaybackTask {
  id: number;
  item: MusicItem;
  startedAt: number;
  deadline: number;
  controller: AbortController;
  signal: AbortSignal;
  seekPosition?: number;
  watchingPreviousSource: boolean;
}

interface PlayTrackOptions {
  reuse?: TrackSource | null;
  resumePosition: number;
  restart?: boolean;
  failure?: { error: unknown; source?: TrackSource };
}

const KEYS = {
  currentMusic: 'player.currentMusic',
  progress: 'player.currentProgress',
  quality: 'player.currentQuality',
  volume: 'player.volume',
  speed: 'player.speed',
  repeatMode: 'player.repeatMode',
} as const;

export const PROGRESS_WRITE_INTERVAL = 10000;
export const MAX_CONSECUTIVE_ERRORS = 3;
const RESTORE_MS = 8000;
const PLAYABLE_ITEM_MS = 1500;
const QUALITY_RESOLVE_MS = 8000;
const QUALITY_START_RESERVE_MS = 1500;
const DEVICE_SETTLE_MS = 100;
// The speeds the player offers; the system's media controls may ask for any within them.
const MEDIA_RATE_MIN = 0.25;
const MEDIA_RATE_MAX = 3;

const isFiniteNumber = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value);

function storedNumber(key: string, fallback: number): number {
  const value = localJsonStore.get<unknown>(key);
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function isTimedOut(outcome: AttemptOutcome<TrackSource>): boolean {
  if (outcome.status === 'timeout') return true;
  if (outcome.status !== 'failed') return false;
  if (isPlaybackError(outcome.error)) return outcome.error.kind === 'timeout';
  return toLxFailure(outcome.error).code === 'timeout';
}

interface FailureToast {
  key: string;
  params?: Record<string, string>;
}

/** What the relay learnt of the address a script gave, where the element only says it failed. */
function streamReasonToast(issue: MediaIssue | undefined): FailureToast | undefined {
  switch (issue?.kind) {
    // The relay refused the address the script gave: the same switch is to blame.
    case 'refused-address':
      return { key: 'playback.source_private_address' };
    case 'not-audio':
      return { key: 'playback.source_not_audio' };
    case 'media-error':
      return issue.status !== undefined && issue.status >= 500
        ? { key: 'playback.source_server_error', params: { status: String(issue.status) } }
        : undefined;
    default:
      return undefined;
  }
}

// The reason a song could not be had from its script, in words the user can act on: a script that
// threw names itself and its error, so that it is not taken for a network fault; a refused address
// names the switch; a server's answer or a name that does not resolve says so. None when the
// failure has no more to say than "unavailable".
function reasonToast(outcome: AttemptOutcome<TrackSource>): FailureToast | undefined {
  if (outcome.status !== 'failed') return undefined;
  if (isPlaybackError(outcome.error)) return streamReasonToast(outcome.error.issue);
  const failure = toLxFailure(outcome.error);
  const reason = scriptFailureReason(failure, scriptErrorOf(outcome.error));
  if (reason !== undefined) {
    const name = scriptNameOf(outcome.error);
    return name
      ? { key: 'playback.source_named_script_error', params: { name, reason } }
      : { key: 'playback.source_script_error', params: { reason } };
  }
  switch (failure.code) {
    case 'plugin-not-found':
      return { key: 'playback.no_source' };
    case 'private-address':
      return { key: 'playback.source_private_address' };
    case 'dns':
      return { key: 'playback.source_host_not_found' };
    case 'http-status':
      return failure.status
        ? { key: 'playback.source_server_error', params: { status: String(failure.status) } }
        : undefined;
    case 'invalid-response':
    case 'empty-response':
      return failure.content === 'html' ? { key: 'playback.source_not_audio' } : undefined;
    default:
      return undefined;
  }
}

function failureForLog(error: unknown): unknown {
  if (isPlaybackError(error)) return { code: error.kind, media: summarizeError(error.issue) };
  return toLxFailure(error);
}

// The only object that drives playback: it turns queue entries into playing tracks through the
// source providers and the attempt pipeline, applies the error policy and keeps the small state.
export class PlayerService {
  private lastProgressWriteTime = 0;
  private consecutiveErrors = 0;
  private playbackActionId = 0;
  private playbackTask: PlaybackTask | null = null;
  private restoreController: AbortController | null = null;
  private activeSource: TrackSource | null = null;
  private announcedSource: TrackSource | null = null;
  private historyPending = false;
  private currentItem: MusicItem | null = null;
  private setupDone: Promise<void> | null = null;
  private readonly store: Store;
  private readonly controller: PlayerAudio;
  private readonly queue: PlayQueue;

  constructor(private readonly deps: PlayerServiceDeps) {
    this.store = deps.store ?? getDefaultStore();
    this.controller = deps.controller;
    this.queue = deps.queue;
  }

  setup(): Promise<void> {
    this.setupDone ??= this.runSetup();
    return this.setupDone;
  }

  getPlayQueue(): PlayQueue {
    return this.queue;
  }

  get currentMusic(): MusicItem | null {
    return this.currentItem;
  }

  /** The fullest known form of an item, for those that need its source's own fields. */
  getPlayableMusicItem(item: MusicItem): Promise<MusicItem> {
    return this.deps.sources.getPlayableMusicItem(item);
  }

  getVolume(): number {
    return this.store.get(volumeAtom);
  }

  /** The state atoms' values at once, for whoever holds the service rather than the atoms. */
  getState() {
    const store = this.store;
    return {
      currentMusic: store.get(currentMusicAtom),
      playerState: store.get(playerStateAtom),
      repeatMode: store.get(repeatModeAtom),
      progress: store.get(progressAtom),
      volume: store.get(volumeAtom),
      speed: store.get(speedAtom),
      quality: store.get(qualityAtom),
      fallback: store.get(sourceFallbackInfo),
    };
  }

  async playIndex(index: number, options: { restartOnSameMedia?: boolean } = {}): Promise<void> {
    const n = this.queue.queue.length;
    // Callers from other windows and the media keys may hand anything over.
    if (n === 0 || !Number.isFinite(index)) return;
    const at = ((Math.trunc(index) % n) + n) % n;
    const entry = this.queue.queue[at];
    const same = at === this.queue.getCurrentIndex() && isSameTrack(entry, this.currentItem);
    const restart = options.restartOnSameMedia !== false;
    const resumePosition = same && !restart ? this.store.get(progressAtom).currentTime : 0;
    const task = this.beginPlaybackTask();
    const reuse = same && this.controller.hasSource ? this.activeSource : null;
    logPlayback('track-play-request', { actionId: task.id, platform: entry.platform, index: at });
    this.queue.setCurrentIndex(at);
    if (!same) {
      this.historyPending = !isRadioItem(entry);
      this.announcedSource = null;
      const previous = this.currentItem;
      this.currentItem = withKnownArtwork(this.queue.getRawItem(entry) ?? entry, previous);
      this.store.set(currentMusicAtom, withKnownArtwork(entry, previous));
      localJsonStore.set(KEYS.currentMusic, this.currentItem);
    }
    task.item = this.currentItem ?? entry;
    if (!reuse) {
      this.activeSource = null;
      this.controller.prepareTrack(entry);
      this.store.set(sourceFallbackInfo, null);
    }
    if (!same || restart) this.resetProgress();
    await this.playTrack(task, task.item, { reuse, resumePosition, restart });
  }

  playMusic(item: MusicItem): Promise<void> {
    const index = this.queue.findIndex(item);
    if (index >= 0) return this.playIndex(index);
    this.queue.append(item);
    return this.playIndex(this.queue.queue.length - 1);
  }

  playMusicWithReplaceQueue(
    items: readonly MusicItem[],
    options: { startItem?: MusicItem | null; fromSheetId?: string | null } = {},
  ): Promise<void> {
    this.queue.setQueue(items, { fromSheetId: options.fromSheetId ?? null });
    const start = options.startItem ? this.queue.findIndex(options.startItem) : -1;
    return this.playIndex(Math.max(0, start));
  }

  skipToNext(): Promise<void> {
    if (this.queue.isEmpty()) return Promise.resolve(this.clearPlayback());
    return this.playIndex(this.queue.getNextIndex());
  }

  skipToPrev(): Promise<void> {
    if (this.queue.isEmpty()) return Promise.resolve(this.clearPlayback());
    return this.playIndex(this.queue.getPrevIndex());
  }

  addNext(items: MusicItem | readonly MusicItem[]): void {
    this.queue.addNext(items);
  }

  async removeMusic(items: MusicItem | readonly MusicItem[]): Promise<void> {
    const list: MusicItem[] = Array.isArray(items) ? [...items] : [items as MusicItem];
    const oldIndex = this.queue.getCurrentIndex();
    const wasCurrent = list.some((item) => isSameTrack(item, this.currentItem));
    this.queue.remove(list);
    if (!wasCurrent) return;
    if (this.queue.isEmpty()) return this.clearPlayback();
    await this.playIndex(Math.min(Math.max(0, oldIndex), this.queue.queue.length - 1));
  }

  pause(): void {
    this.playbackActionId += 1;
    this.cancelTask();
    this.controller.pause();
    this.store.set(playerStateAtom, PlayerState.Paused);
  }

  async resume(): Promise<void> {
    if (this.playbackTask || this.controller.playerState === PlayerState.Playing) return;
    const index = this.queue.getCurrentIndex();
    if (index >= 0) {
      void this.playIndex(index, { restartOnSameMedia: false });
      return;
    }
    const item = this.currentItem;
    if (!item) return;
    const task = this.beginPlaybackTask();
    task.item = item;
    const reuse = this.controller.hasSource ? this.activeSource : null;
    if (!reuse) this.controller.prepareTrack(item);
    await this.playTrack(task, item, {
      reuse,
      resumePosition: this.store.get(progressAtom).currentTime,
      restart: false,
    });
  }

  togglePlayPause(): Promise<void> {
    const state = this.controller.playerState;
    if (
      state === PlayerState.Playing ||
      state === PlayerState.Buffering ||
      this.store.get(playerStateAtom) === PlayerState.Buffering
    ) {
      this.pause();
      return Promise.resolve();
    }
    return this.resume();
  }

  seekTo(seconds: number): void {
    if (isRadioMusic(this.currentItem) || !Number.isFinite(seconds)) return;
    if (this.playbackTask) this.playbackTask.seekPosition = Math.max(0, seconds);
    this.controller.seekTo(seconds);
  }

  setVolume(volume: number): void {
    this.controller.setVolume(volume);
  }

  setSpeed(rate: number): void {
    if (isRadioMusic(this.currentItem)) return;
    this.controller.setSpeed(rate);
  }

  setRepeatMode(mode: RepeatMode): void {
    const previous = this.store.get(repeatModeAtom);
    if (mode === 'shuffle' && previous !== 'shuffle') this.queue.enterShuffle();
    if (mode !== 'shuffle' && previous === 'shuffle') this.queue.exitShuffle();
    this.store.set(repeatModeAtom, mode);
    localJsonStore.set(KEYS.repeatMode, mode);
  }

  toggleRepeatMode(): void {
    this.setRepeatMode(nextRepeatMode(this.store.get(repeatModeAtom)));
  }

  getLyricOffset(): number {
    return this.deps.lyrics?.getUserOffset() ?? 0;
  }

  setLyricOffset(seconds: number): void {
    this.deps.lyrics?.setUserOffset(seconds);
  }

  refreshLyric(): void {
    const item = this.currentItem;
    if (!item || isRadioItem(item)) return;
    void Promise.resolve(this.deps.lyrics?.refreshLyric(item)).catch(() => {});
  }

  async setAudioOutputDevice(deviceId: string | null): Promise<void> {
    await this.controller.setSinkId(deviceId ?? '');
  }

  clearPlayback(): void {
    this.playbackActionId += 1;
    this.cancelTask();
    this.controller.reset();
    this.deps.lyrics?.reset();
    this.activeSource = null;
    this.announcedSource = null;
    this.historyPending = false;
    this.currentItem = null;
    this.store.set(currentMusicAtom, null);
    this.store.set(playerStateAtom, PlayerState.None);
    this.store.set(sourceFallbackInfo, null);
    this.resetProgress();
    localJsonStore.remove(KEYS.currentMusic);
  }

  reset(): void {
    this.clearPlayback();
    this.queue.clear();
  }

  async setQuality(quality: QualityKey): Promise<boolean> {
    const item = this.currentItem;
    if (isRadioMusic(item)) return false;
    if (!item || quality === this.store.get(qualityAtom)) return true;
    if (this.playbackTask) return false;
    const state = this.controller.playerState;
    const wasPlaying = state === PlayerState.Playing || state === PlayerState.Buffering;
    const previousSource = this.controller.hasSource ? this.activeSource : null;
    const previousState = this.store.get(playerStateAtom);
    const task = this.beginPlaybackTask();
    task.item = item;
    task.watchingPreviousSource = wasPlaying && previousSource !== null;
    this.store.set(playerStateAtom, PlayerState.Buffering);
    const window = this.taskWindow(task);
    let resolved: TrackSource | null = null;
    let position = this.store.get(progressAtom).currentTime;
    try {
      resolved = await runInWindow(window, QUALITY_RESOLVE_MS, async (sub) =>
        this.deps.sources.resolveTrackSource(
          await this.deps.sources.getPlayableMusicItem(item),
          quality,
          sub,
          {
            explicitQuality: true,
          },
        ),
      );
      if (!resolved || !this.isActive(task)) return false;
      task.watchingPreviousSource = false;
      position = task.seekPosition ?? this.store.get(progressAtom).currentTime;
      const fresh: TrackSource = resolved;
      if (wasPlaying) {
        const startWindow: TimeWindow = {
          deadline: task.deadline - QUALITY_START_RESERVE_MS,
          signal: task.signal,
        };
        await runInWindow(startWindow, Infinity, (sub) => this.startTrackSource(fresh, position, sub.signal));
        if (this.isActive(task)) this.commitTrackSource(fresh, item, task);
      } else {
        this.loadTrackSource(fresh, position);
        this.updateActualQuality(fresh.media.quality);
        this.store.set(sourceFallbackInfo, null);
      }
      return fresh.media.quality === quality;
    } catch (error) {
      if (!this.isActive(task)) return false;
      if (isPlaybackError(error, 'blocked')) {
        this.deps.toast('playback.autoplay_blocked');
        return false;
      }
      if (resolved && wasPlaying && previousSource) {
        await this.restartPrevious(task, item, previousSource, task.seekPosition ?? position);
      }
      return false;
    } finally {
      if (this.playbackTask === task) {
        this.endTask(task);
        const now = this.controller.playerState;
        this.store.set(playerStateAtom, now === PlayerState.None ? previousState : now);
      }
    }
  }

  // --- start-up --------------------------------------------------------------------------------

  private async runSetup(): Promise<void> {
    const volume = storedNumber(KEYS.volume, 1);
    const speed = storedNumber(KEYS.speed, 1);
    const repeatMode = toRepeatMode(localJsonStore.get(KEYS.repeatMode));
    const saved = localJsonStore.get<MusicItem>(KEYS.currentMusic);
    const progress = storedNumber(KEYS.progress, 0);
    const quality = toQualityKey(localJsonStore.get(KEYS.quality) ?? 'standard');
    logPlayback('player-setup', {
      version: this.deps.appVersion?.() ?? '',
      userAgent: typeof navigator === 'undefined' ? '' : navigator.userAgent,
      quality,
      speed,
      repeatMode,
      playErrorPolicy: this.policy(),
    });
    if (this.deps.attachWindowEvents) this.attachPageEvents();
    this.store.set(volumeAtom, volume);
    this.store.set(speedAtom, speed);
    this.store.set(repeatModeAtom, repeatMode);
    this.store.set(qualityAtom, quality);
    this.controller.setVolume(volume);
    this.controller.setSpeed(speed);
    await this.queue.setup();
    if (repeatMode === 'shuffle') this.queue.enterShuffle();
    if (saved && typeof saved === 'object' && typeof saved.platform === 'string') {
      if (isRadioItem(saved)) {
        localJsonStore.remove(KEYS.currentMusic);
      } else {
        this.currentItem = saved;
        this.store.set(currentMusicAtom, slimMusicItem(saved));
        const duration = typeof saved.duration === 'number' && saved.duration > 0 ? saved.duration : Infinity;
        this.store.set(progressAtom, { currentTime: progress, duration });
        void this.restoreSavedMusic(saved, progress, quality);
      }
    }
    this.attachControllerEvents();
    this.attachMediaPublisher();
    if (this.deps.attachWindowEvents) this.attachOutputDevice();
  }

  private async restoreSavedMusic(saved: MusicItem, position: number, quality: QualityKey): Promise<void> {
    const restore = new AbortController();
    this.restoreController = restore;
    const window: TimeWindow = { deadline: monotonicNow() + RESTORE_MS, signal: restore.signal };
    try {
      const item = (await this.deps.sources.getPlayableMusicItem(saved).catch(() => null)) ?? saved;
      void Promise.resolve(this.deps.lyrics?.fetchLyric(item)).catch(() => {});
      void this.enrichMusicInfo(item, false).catch(() => {});
      const source = await this.deps.sources.resolveTrackSource(item, quality, window);
      if (!source || restore.signal.aborted || !isSameTrack(item, this.currentItem)) return;
      this.loadTrackSource(source, position);
      this.updateActualQuality(source.media.quality);
    } catch (error) {
      if (!restore.signal.aborted)
        logPlayback('restore-source-failed', { failure: failureForLog(error) }, 'warn');
    } finally {
      if (this.restoreController === restore) this.restoreController = null;
    }
  }

  // --- playback tasks --------------------------------------------------------------------------

  private beginPlaybackTask(deadline?: number): PlaybackTask {
    this.cancelTask();
    this.restoreController?.abort();
    this.restoreController = null;
    const controller = new AbortController();
    const startedAt = monotonicNow();
    const task: PlaybackTask = {
      id: ++this.playbackActionId,
      item: this.currentItem as MusicItem,
      startedAt,
      deadline: deadline ?? startedAt + TASK_WINDOW_MS,
      controller,
      signal: controller.signal,
      watchingPreviousSource: false,
    };
    this.playbackTask = task;
    return task;
  }

  private cancelTask(): void {
    const task = this.playbackTask;
    this.playbackTask = null;
    task?.controller.abort();
  }

  private endTask(task: PlaybackTask): void {
    if (this.playbackTask === task) this.playbackTask = null;
    task.controller.abort();
  }

  private isActive(task: PlaybackTask): boolean {
    return this.playbackTask === task && !task.signal.aborted && isSameTrack(task.item, this.currentItem);
  }

  private taskWindow(task: PlaybackTask): TimeWindow {
    return { deadline: task.deadline, signal: task.signal };
  }

  private policy(): PlayErrorPolicy {
    const value = this.deps.config.getConfigByKey('playMusic.playError');
    return value === 'skip' || value === 'pause' ? value : 'retry_with_source';
  }

  private async playTrack(task: PlaybackTask, item: MusicItem, options: PlayTrackOptions): Promise<void> {
    const policy = this.policy();
    const radio = isRadioItem(item);
    const retry = !radio && policy === 'retry_with_source';
    const failedHashes = new Set<string>();
    const window = this.taskWindow(task);
    const { reuse, failure } = options;
    let playable: Promise<MusicItem> | null = null;
    const playableItem = () =>
      (playable ??= runInWindow(window, PLAYABLE_ITEM_MS, () =>
        this.deps.sources.getPlayableMusicItem(item),
      ).catch(() => this.queue.getRawItem(item) ?? item));
    let primaryHash = reuse?.hash ?? failure?.source?.hash;
    // The failed source leaves the controller before the outcome is known, so whether the
    // failure came after an address was found is noted here.
    let stage: 'resolve' | 'media' = failure ? 'media' : 'resolve';
    const canUseHash = (hash: string) => hash !== primaryHash && !failedHashes.has(hash);
    if (!reuse) this.store.set(playerStateAtom, PlayerState.Buffering);

    const outcome = await attemptPlayback<TrackSource>({
      window,
      primary: failure
        ? undefined
        : async (sub) =>
            reuse ??
            this.deps.sources.resolveTrackSource(await playableItem(), this.store.get(qualityAtom), sub, {
              onPluginAttempt: (hash) => (primaryHash = hash),
            }),
      failure,
      alternatives: retry
        ? async () => this.deps.sources.alternativeSources(await playableItem(), task.id, canUseHash)
        : undefined,
      refresh: retry
        ? (source, sub) => this.deps.sources.refreshTrackSource(source, sub, task.id)
        : undefined,
      canUse: (source) => source.hash === undefined || canUseHash(source.hash),
      onYieldPrimary: () => this.activeSource ?? undefined,
      onFailure: (error, source) => {
        if (source?.hash) failedHashes.add(source.hash);
        if (source && source === this.activeSource) {
          this.controller.clearSource();
          this.activeSource = null;
        }
        if (retry) this.store.set(playerStateAtom, PlayerState.Buffering);
        logPlayback(
          'playback-attempt-failed',
          {
            actionId: task.id,
            elapsedMs: Math.round(monotonicNow() - task.startedAt),
            remainingMs: Math.max(0, Math.round(task.deadline - monotonicNow())),
            provider: source?.provider,
            hash: source?.hash,
            failure: failureForLog(error),
          },
          'warn',
        );
      },
      play: (source, sub) => {
        stage = 'media';
        logPlayback('track-source-attempt', {
          actionId: task.id,
          provider: source.provider,
          hash: source.hash,
          alternate: source.alternate === true,
          elapsedMs: Math.round(monotonicNow() - task.startedAt),
        });
        if (source === reuse && this.controller.hasSource) {
          if (options.restart && !radio) this.controller.seekTo(task.seekPosition ?? 0);
          return this.controller.playUntilProgress(sub.signal);
        }
        return this.startTrackSource(source, task.seekPosition ?? options.resumePosition, sub.signal);
      },
    });

    if (!this.isActive(task) || outcome.status === 'cancelled') return;
    this.endTask(task);
    if (outcome.status === 'playing' && outcome.source) {
      const source = outcome.source;
      // The attempt showed buffering on its own; a source that was already playing when it
      // confirmed its progress sends no state change to replace that.
      this.store.set(playerStateAtom, this.controller.playerState);
      this.commitTrackSource(source, item, task);
      if ((reuse || failure) && !this.historyPending) return;
      const current = isSameTrack(source.music, item) ? source.music : await playableItem();
      this.setCurrentMusic(current, !reuse && !failure);
      if (this.historyPending) {
        this.historyPending = false;
        void Promise.resolve(this.deps.recentlyPlayed?.add(current)).catch(() => {});
        void this.enrichMusicInfo(current, true).catch(() => {});
      }
      return;
    }
    if (outcome.status === 'blocked') {
      logPlayback('playback-autoplay-blocked', { actionId: task.id });
      this.store.set(playerStateAtom, PlayerState.Paused);
      this.deps.toast('playback.autoplay_blocked');
      return;
    }
    await this.finishPlaybackFailure(task, item, policy, outcome, stage);
  }

  private startTrackSource(source: TrackSource, position: number, signal: AbortSignal): Promise<void> {
    if (signal.aborted) return Promise.reject(new LxRuntimeError('cancelled'));
    this.loadTrackSource(source, position);
    this.store.set(playerStateAtom, PlayerState.Buffering);
    return this.controller.playUntilProgress(signal);
  }

  private loadTrackSource(source: TrackSource, position: number): void {
    this.activeSource = source;
    this.controller.setTrackSource(source.media, source.music);
    const radio = isRadioItem(source.music);
    this.controller.setSpeed(radio ? 1 : this.store.get(speedAtom));
    if (position > 0 && !radio) this.controller.seekTo(position);
  }

  private commitTrackSource(source: TrackSource, item: MusicItem, task: PlaybackTask): void {
    if (!isRadioItem(item)) this.updateActualQuality(source.media.quality);
    const announced = this.announcedSource;
    const isNew =
      !announced ||
      announced.provider !== source.provider ||
      announced.hash !== source.hash ||
      !isSameTrack(announced.music, source.music);
    this.announcedSource = source;
    const played =
      typeof source.media.sourcePlatform === 'string' ? source.media.sourcePlatform : source.music.platform;
    const fallback = played !== item.platform;
    this.store.set(sourceFallbackInfo, { platform: played, fallback, originalPlatform: item.platform });
    if (isNew && fallback) {
      this.deps.toast('playback.source_fallback_toast', { original: item.platform, platform: played }, 5000);
    } else if (isNew && source.alternate) {
      this.deps.toast('playback.source_same_catalog_toast');
    }
    logPlayback('track-playing', {
      actionId: task.id,
      provider: source.provider,
      hash: source.hash,
      alternate: source.alternate === true,
      quality: source.media.quality,
      elapsedMs: Math.round(monotonicNow() - task.startedAt),
    });
  }

  private async restartPrevious(
    task: PlaybackTask,
    item: MusicItem,
    previous: TrackSource,
    position: number,
  ): Promise<void> {
    try {
      await runInWindow(this.taskWindow(task), Infinity, (sub) =>
        this.startTrackSource(previous, position, sub.signal),
      );
      if (this.isActive(task)) this.commitTrackSource(previous, item, task);
    } catch {
      this.controller.clearSource();
      this.activeSource = null;
      this.store.set(sourceFallbackInfo, null);
    }
  }

  private updateActualQuality(quality: unknown): void {
    if (typeof quality !== 'string' || quality === '') return;
    const key = toQualityKey(quality);
    this.store.set(qualityAtom, key);
    localJsonStore.set(KEYS.quality, key);
  }

  private async finishPlaybackFailure(
    task: PlaybackTask,
    item: MusicItem,
    policy: PlayErrorPolicy,
    outcome: AttemptOutcome<TrackSource>,
    stage: 'resolve' | 'media',
  ): Promise<void> {
    this.activeSource = null;
    this.controller.clearSource();
    this.store.set(sourceFallbackInfo, null);
    this.store.set(playerStateAtom, PlayerState.Paused);
    if (isRadioItem(item)) {
      this.deps.toast('radio.play_failed');
      return;
    }
    this.consecutiveErrors = Math.min(this.consecutiveErrors + 1, MAX_CONSECUTIVE_ERRORS);
    const limitReached = this.consecutiveErrors === MAX_CONSECUTIVE_ERRORS;
    const timedOut = isTimedOut(outcome);
    const skip = policy !== 'pause' && this.queue.queue.length > 1 && !limitReached;
    logPlayback(
      skip ? 'error-skip-next' : 'error-stop',
      {
        actionId: task.id,
        behavior: policy,
        limitReached,
        consecutiveErrors: this.consecutiveErrors,
        stage,
        timedOut,
        elapsedMs: Math.round(monotonicNow() - task.startedAt),
      },
      'warn',
    );
    const reason = timedOut ? undefined : reasonToast(outcome);
    if (skip) {
      // The next song starts at once: the reason goes first, or the user sees songs vanish.
      if (reason) this.deps.toast(reason.key, reason.params);
      await this.skipToNext();
      return;
    }
    if (reason) {
      this.deps.toast(reason.key, reason.params);
      return;
    }
    this.deps.toast(timedOut ? 'playback.start_timeout' : 'playback.source_unavailable');
  }

  private async enrichMusicInfo(item: MusicItem, recordHistory: boolean): Promise<void> {
    const actionId = this.playbackActionId;
    const answer = await this.deps.plugins.callPluginMethod({
      platform: item.platform,
      method: 'getMusicInfo',
      args: [item],
    });
    if (typeof answer !== 'object' || answer === null) return;
    if (actionId !== this.playbackActionId || !isSameTrack(item, this.currentItem)) return;
    const merged: MusicItem = { ...item, ...(answer as object), platform: item.platform, id: item.id };
    this.setCurrentMusic(merged, false);
    if (recordHistory && !item.artwork && merged.artwork) {
      void Promise.resolve(this.deps.recentlyPlayed?.add(merged)).catch(() => {});
    }
  }

  private setCurrentMusic(next: MusicItem, fetchLyric = true): void {
    const item = withKnownArtwork(next, this.currentItem);
    this.currentItem = item;
    this.store.set(currentMusicAtom, slimMusicItem(item));
    localJsonStore.set(KEYS.currentMusic, item);
    if (isRadioItem(item)) this.deps.lyrics?.reset();
    else if (fetchLyric) void Promise.resolve(this.deps.lyrics?.fetchLyric(item)).catch(() => {});
  }

  private resetProgress(): void {
    this.store.set(progressAtom, { currentTime: 0, duration: Infinity });
    localJsonStore.remove(KEYS.progress);
  }

  private storeProgress(): void {
    if (!this.currentItem) return;
    this.lastProgressWriteTime = Date.now();
    localJsonStore.set(KEYS.progress, this.store.get(progressAtom).currentTime);
  }

  // --- events ----------------------------------------------------------------------------------

  private attachControllerEvents(): void {
    const controller = this.controller;
    controller.on('stateChange', (state) => {
      this.store.set(playerStateAtom, state);
      if (state === PlayerState.Paused) this.storeProgress();
    });
    controller.on('progressed', () => {
      this.consecutiveErrors = 0;
      logPlayback('playback-progress-confirmed', {
        actionId: this.playbackActionId,
        provider: this.activeSource?.provider,
      });
    });
    controller.on('timeUpdate', (reported) => {
      const progress = { ...reported, duration: shownLength(reported.duration, this.currentItem) };
      this.store.set(progressAtom, progress);
      this.deps.lyrics?.updatePosition(progress.currentTime);
      // The element reports where it stopped just after a pause: that is the position to keep.
      const paused = this.controller.playerState === PlayerState.Paused;
      if (paused || Date.now() - this.lastProgressWriteTime >= PROGRESS_WRITE_INTERVAL) this.storeProgress();
    });
    controller.on('volumeChange', (volume) => {
      this.store.set(volumeAtom, volume);
      localJsonStore.set(KEYS.volume, volume);
    });
    controller.on('speedChange', (rate) => {
      if (isRadioMusic(this.currentItem)) return;
      this.store.set(speedAtom, rate);
      localJsonStore.set(KEYS.speed, rate);
    });
    controller.on('ended', () => void this.onEnded());
    controller.on('error', (reason, issue) => this.onAudioError(reason, issue));
  }

  private async onEnded(): Promise<void> {
    this.resetProgress();
    if (isRadioMusic(this.currentItem)) {
      this.store.set(playerStateAtom, PlayerState.Paused);
      return;
    }
    if (this.store.get(repeatModeAtom) === 'loop') {
      await this.playIndex(this.queue.getCurrentIndex(), { restartOnSameMedia: true });
      return;
    }
    await this.playIndex(this.queue.getNextIndex());
  }

  private onAudioError(reason: PlaybackFailureReason, issue: MediaIssue): void {
    logPlayback('audio-error-received', { reason, error: summarizeError(issue) }, 'error');
    const running = this.playbackTask;
    if (running && !running.watchingPreviousSource) return;
    const source = this.activeSource;
    const item = this.currentItem;
    if (!source || !item) return;
    const resumePosition = running?.seekPosition ?? this.store.get(progressAtom).currentTime;
    const task = this.beginPlaybackTask(running?.deadline);
    task.item = item;
    this.playTrack(task, item, {
      resumePosition,
      failure: { error: new PlaybackError('media', issue), source },
    }).catch((error) => logPlayback('error-handler-failed', { error: summarizeError(error) }, 'error'));
  }

  /** A command of the system's media controls: {action, position}. */
  handleMediaCommand(command: unknown): void {
    if (typeof command !== 'object' || command === null) return;
    const { action, position, value } = command as { action?: unknown; position?: unknown; value?: unknown };
    switch (action) {
      case 'play':
        void this.resume();
        return;
      case 'pause':
        this.pause();
        return;
      case 'toggle':
        void this.togglePlayPause();
        return;
      case 'next':
        void this.skipToNext();
        return;
      case 'previous':
        void this.skipToPrev();
        return;
      case 'seek':
        if (typeof position === 'number' && Number.isFinite(position)) this.seekTo(Math.max(0, position));
        return;
      case 'volume':
        if (isFiniteNumber(value)) this.setVolume(Math.min(1, Math.max(0, value)));
        return;
      case 'rate':
        if (isFiniteNumber(value) && value >= MEDIA_RATE_MIN && value <= MEDIA_RATE_MAX) this.setSpeed(value);
        return;
    }
  }

  private attachMediaPublisher(): void {
    const bridge = this.deps.nowPlaying;
    if (!bridge) return;
    bridge.onCommand((command) => this.handleMediaCommand(command));
    const publisher = new MediaPublisher((state) => bridge.publish(state));
    const publish = () =>
      publisher.request(() =>
        mediaState(
          this.store.get(currentMusicAtom),
          this.store.get(playerStateAtom),
          this.store.get(progressAtom),
          {
            volume: this.store.get(volumeAtom),
            rate: this.store.get(speedAtom),
            queueLength: this.queue.queue.length,
          },
        ),
      );
    this.store.sub(currentMusicAtom, publish);
    this.store.sub(playerStateAtom, publish);
    this.store.sub(progressAtom, publish);
    this.store.sub(volumeAtom, publish);
    this.store.sub(speedAtom, publish);
    this.store.sub(queueAtom, publish);
    publish();
  }

  private attachPageEvents(): void {
    window.addEventListener('online', () => logPlayback('network-online', {}));
    window.addEventListener('offline', () => logPlayback('network-offline', {}, 'warn'));
    document.addEventListener('visibilitychange', () =>
      logPlayback('visibility-change', { visibility: document.visibilityState }),
    );
    window.addEventListener('beforeunload', () => this.storeProgress());
  }

  private attachOutputDevice(): void {
    const configured = () => {
      const value = this.deps.config.getConfigByKey('playMusic.audioOutputDevice') as
        { deviceId?: unknown } | undefined;
      return typeof value?.deviceId === 'string' ? value.deviceId : null;
    };
    const initial = configured();
    if (initial) void this.controller.setSinkId(initial).catch(() => {});
    this.deps.config.onConfigUpdated((patch) => {
      if (!Object.prototype.hasOwnProperty.call(patch, 'playMusic.audioOutputDevice')) return;
      void this.controller.setSinkId(configured() ?? '').catch(() => {});
    });
    // Where the element cannot choose an output (WebKitGTK), there is no chosen device to lose; and
    // a device-change listener there starts the web view's device monitor, which holds the page for
    // several hundred milliseconds.
    if (typeof HTMLMediaElement === 'undefined' || !('setSinkId' in HTMLMediaElement.prototype)) return;
    const devices = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
    devices?.addEventListener?.('devicechange', () => {
      const id = configured();
      if (!id || id === 'default') return;
      setTimeout(() => {
        void devices
          .enumerateDevices()
          .then(async (list) => {
            if (list.some((device) => device.kind === 'audiooutput' && device.deviceId === id)) return;
            await this.controller.setSinkId('').catch(() => {});
            if (this.deps.config.getConfigByKey('playMusic.whenDeviceRemoved') === 'pause') this.pause();
          })
          .catch(() => {});
      }, DEVICE_SETTLE_MS);
    });
  }
}

// A cover found for a track while it played (an embedded picture, a matched cover) is not part of
// the library's or a sheet's copy of it: a fresh copy of the same track keeps the cover already known.
function withKnownArtwork<T extends MusicItem>(next: T, known: MusicItem | null): T {
  if (typeof next.artwork === 'string' && next.artwork !== '') return next;
  if (!known || typeof known.artwork !== 'string' || known.artwork === '' || !isSameTrack(next, known))
    return next;
  return { ...next, artwork: known.artwork };
}
