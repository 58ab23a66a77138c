import { EventEmitter } from 'eventemitter3';
import { LxRuntimeError } from '@web/sources';
import {
  logPlayback,
  playbackSessionId,
  summarizeError,
  summarizeSource,
  type PlaybackLogLevel,
} from './playback-log';
import type { HlsPlayerFactory, HlsPlayer, HlsErrorData } from './hls-player';
import { PlaybackFailureReason, PlayerState, type MediaSource, type PlaybackItem } from './player-state';
import {
  assetPath,
  buildSourceRequest,
  hasRequestHeaders,
  isHlsSource,
  needsRelay,
  type SourceRequest,
} from './source-route';
import { PlaybackError, isPlaybackError, monotonicNow, type MediaIssue } from './time-window';

/** Builds addresses on the host's loopback relay; the main window's relay client is one. */
export interface RelayAddresses {
  buildProxyUrl(
    address: string,
    headers?: Record<string, string>,
    publicOnly?: boolean,
    diagnosticId?: string,
  ): string;
  buildFileUrl(path: string): string | null;
  /** What the upstream last answered for a stream relayed under this diagnostic id, if known. */
  upstreamStatus?(diagnosticId: string): Promise<number | null>;
}

export interface AudioControllerDeps {
  relay: RelayAddresses;
  hls: HlsPlayerFactory;
  createElement?: () => HTMLAudioElement;
  fetch?: typeof fetch;
}

export interface AudioControllerEvents {
  started: [];
  progressed: [];
  timeUpdate: [{ currentTime: number; duration: number }];
  ended: [];
  error: [PlaybackFailureReason, MediaIssue];
  blocked: [];
  volumeChange: [number];
  speedChange: [number];
  stateChange: [PlayerState];
}

export const START_PROGRESS_TIMEOUT = 2000;
export const STALL_TIMEOUT = 12000;
const WATCH_INTERVAL_MS = 1000;
const HEARTBEAT_INTERVAL_MS = 30000;
const MIN_MOVEMENT_S = 0.01;
const HAVE_NOTHING = 0;
const HAVE_METADATA = 1;
const HAVE_FUTURE_DATA = 3;
const HLS_TYPES = ['application/vnd.apple.mpegurl', 'application/x-mpegURL'];
// What the relay remembers for an address it refused itself (one on this machine or the local
// network in public-only mode): nothing was asked upstream.
const REFUSED_ADDRESS_STATUS = 0;
// In place of a success: the address answered with a web page (the relay saw its type).
const WEB_PAGE_STATUS = 1;

// The relay answers from memory; a host that does not answer in this time adds no status.
const STATUS_LOOKUP_MS = 1500;
const RECORDED_MEDIA_EVENTS = [
  'loadstart',
  'loadedmetadata',
  'loadeddata',
  'canplay',
  'playing',
  'pause',
  'waiting',
  'stalled',
  'seeking',
  'seeked',
  'ended',
  'abort',
  'emptied',
  'error',
] as const;

type ElementEvent =
  | 'playing'
  | 'pause'
  | 'waiting'
  | 'stalled'
  | 'loadedmetadata'
  | 'seeking'
  | 'seeked'
  | 'error'
  | 'timeupdate'
  | 'ended'
  | 'volumechange'
  | 'ratechange';

function timeRanges(ranges: TimeRanges | undefined): [number, number][] {
  const list: [number, number][] = [];
  if (!ranges) return list;
  for (let i = 0; i < Math.min(ranges.length, 8); i++) {
    list.push([Number(ranges.start(i).toFixed(3)), Number(ranges.end(i).toFixed(3))]);
  }
  return list;
}

/** The answer, or null when it fails or takes longer than `limitMs`. */
function withinLimit<T>(answer: Promise<T | null>, limitMs: number): Promise<T | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), limitMs)));
  return Promise.race([answer.catch(() => null), late]).finally(() => clearTimeout(timer));
}

function hlsIssue(data: HlsErrorData): MediaIssue {
  const issue: MediaIssue = { kind: 'hls-error', network: data.type === 'networkError' };
  if (typeof data.type === 'string') issue.type = data.type;
  if (typeof data.details === 'string') issue.details = data.details;
  const status = data.response?.code;
  if (typeof status === 'number') issue.status = status;
  return issue;
}

// Plays one source at a time through a single audio element and reports exactly when it really
// started (the position moved), when it stalls and when it fails. Every asynchronous callback
// compares the source id (and, where it matters, the play request id) it captured, so work for a
// replaced source or a withdrawn request has no effect.
export class WebAudioController extends EventEmitter<AudioControllerEvents> {
  private readonly audio: HTMLAudioElement;
  private readonly relay: RelayAddresses;
  private readonly hlsFactory: HlsPlayerFactory;
  private readonly fetchCopy: typeof fetch;
  private readonly removeElementListeners: () => void;
  private hls: HlsPlayer | null = null;
  private _playerState: PlayerState = PlayerState.None;
  private _sourceId = 0;
  private playRequestId = 0;
  private sourceFetch: AbortController | null = null;
  private relayedSource = false;
  private statusLookup = false;
  private _currentBlobUrl: string | null = null;
  private playRequested = false;
  private sourceFailed = false;
  private observedPlaying = false;
  private confirmedProgress = false;
  private pendingSeek: number | null = null;
  private progressTimer: ReturnType<typeof setInterval> | null = null;
  private lastPlaybackTime = 0;
  private lastProgressAt = 0;
  private lastHeartbeatAt = 0;
  private sourceAssignedAt: number | null = null;
  private diagnosticPlatform: string | null = null;
  private diagnosticSource: ReturnType<typeof summarizeSource> | null = null;

  constructor(deps: AudioControllerDeps) {
    super();
    this.relay = deps.relay;
    this.hlsFactory = deps.hls;
    this.fetchCopy = deps.fetch ?? ((input, init) => fetch(input, init));
    this.audio = deps.createElement ? deps.createElement() : document.createElement('audio');
    this.audio.preload = 'auto';
    this.audio.controls = false;
    this.removeElementListeners = this.listenToElement();
  }

  get playerState(): PlayerState {
    return this._playerState;
  }

  get hasSource(): boolean {
    if (this.sourceFailed) return false;
    const address = this.audio.getAttribute('src') ?? '';
    return address !== '' && this.audio.src !== globalThis.location?.href;
  }

  prepareTrack(item?: PlaybackItem | null): void {
    this.diagnosticPlatform = typeof item?.platform === 'string' ? item.platform : null;
    this.diagnosticSource = null;
    this.record('prepare-track');
    this.clearSource();
    this.setState(PlayerState.None);
  }

  setTrackSource(media: MediaSource, item?: PlaybackItem | null): void {
    this.clearSource();
    const sourceId = this._sourceId;
    if (typeof item?.platform === 'string') this.diagnosticPlatform = item.platform;
    this.diagnosticSource = summarizeSource(media.url);
    this.sourceAssignedAt = monotonicNow();
    this.lastHeartbeatAt = this.sourceAssignedAt;
    const hasHeaders = hasRequestHeaders(media);
    this.record('source-assigned', { quality: media.quality, isHls: isHlsSource(media), hasHeaders });
    const request = buildSourceRequest(media);
    const diagnosticId = this.diagnosticId();

    if (isHlsSource(media)) {
      this.loadHls(request, media, sourceId, diagnosticId);
      return;
    }
    if (needsRelay(request.url)) {
      const relayed = this.relay.buildProxyUrl(
        request.url,
        request.headers,
        media.publicOnly === true,
        diagnosticId,
      );
      if (relayed !== request.url) {
        this.record('source-route', { route: 'forwarder', hasHeaders });
        this.relayedSource = true;
        this.assign(relayed);
      } else if (media.publicOnly === true) {
        // Only the relay checks where an address leads; without it nothing is fetched.
        this.record('source-route', { route: 'none', forwarderReady: false });
        this.failSource(PlaybackFailureReason.EmptyResource, { kind: 'media-error', network: true });
      } else if (!request.headers) {
        this.record('source-route', { route: 'direct', forwarderReady: false });
        this.assign(request.url);
      } else {
        this.record('source-route', { route: 'fetch-blob', forwarderReady: false });
        void this.loadFetchedCopy(request, sourceId);
      }
      return;
    }
    // The audio element cannot open asset addresses: a local file plays through the relay's file
    // route, and stays an asset address everywhere else.
    const path = assetPath(request.url);
    const fileUrl = path === null ? null : this.relay.buildFileUrl(path);
    if (fileUrl !== null) {
      this.record('source-route', { route: 'file' });
      this.assign(fileUrl);
      return;
    }
    this.record('source-route', { route: 'direct' });
    this.assign(request.url);
  }

  playUntilProgress(signal: AbortSignal): Promise<void> {
    if (signal.aborted) return Promise.reject(new LxRuntimeError('cancelled'));
    if (this._playerState === PlayerState.Playing && this.confirmedProgress && this.playRequested) {
      return Promise.resolve();
    }
    if (this.sourceFailed) return Promise.reject(new PlaybackError('media', { kind: 'media-error' }));
    return new Promise<void>((resolve, reject) => {
      const sourceId = this._sourceId;
      let startupTimer: ReturnType<typeof setTimeout> | undefined;
      let timerStarted = false;
      let settled = false;
      const finish = (error?: unknown) => {
        if (settled) return;
        settled = true;
        clearTimeout(startupTimer);
        this.off('started', onStarted);
        this.off('progressed', onProgressed);
        this.off('error', onError);
        this.off('blocked', onBlocked);
        signal.removeEventListener('abort', onAbort);
        if (error === undefined) resolve();
        else reject(error);
      };
      const onStarted = () => {
        if (this.confirmedProgress) return finish();
        if (timerStarted) return;
        timerStarted = true;
        const requestId = this.playRequestId;
        startupTimer = setTimeout(() => {
          if (
            sourceId === this._sourceId &&
            requestId === this.playRequestId &&
            this.playRequested &&
            !this.confirmedProgress &&
            !this.audio.seeking &&
            this.pendingSeek === null
          ) {
            this.failSource(PlaybackFailureReason.EmptyResource, { kind: 'startup-no-progress' });
          }
        }, START_PROGRESS_TIMEOUT);
      };
      const onProgressed = () => finish();
      const onError = (_reason: PlaybackFailureReason, issue: MediaIssue) =>
        finish(new PlaybackError('media', issue));
      const onBlocked = () => finish(new PlaybackError('blocked'));
      const onAbort = () => {
        finish(new LxRuntimeError('cancelled'));
        if (sourceId === this._sourceId) this.clearSource();
      };
      this.on('started', onStarted);
      this.on('progressed', onProgressed);
      this.on('error', onError);
      this.on('blocked', onBlocked);
      signal.addEventListener('abort', onAbort);
      if (this.playRequested && this.observedPlaying && !this.confirmedProgress) onStarted();
      try {
        this.play();
      } catch (error) {
        this.clearSource();
        finish(error);
      }
    });
  }

  play(): void {
    this.record('play-request');
    if (this.sourceFailed) return;
    if (!this.playRequested) {
      this.playRequestId += 1;
      this.playRequested = true;
      this.observedPlaying = false;
      this.confirmedProgress = false;
      this.startWatch();
    }
    if (this.audio.paused || this.audio.readyState < HAVE_FUTURE_DATA) this.setState(PlayerState.Buffering);
    if (this.hasSource) this.startElement();
  }

  pause(): void {
    this.record('pause-request');
    this.playRequestId += 1;
    this.playRequested = false;
    this.stopWatch();
    this.audio.pause();
    this.setState(PlayerState.Paused);
  }

  seekTo(seconds: number): void {
    if (!Number.isFinite(seconds)) return;
    this.record('seek-request', { targetTime: seconds });
    this.pendingSeek = Math.max(0, seconds);
    this.applySeek();
    this.markMovement();
  }

  setVolume(volume: number): void {
    this.audio.volume = Math.min(1, Math.max(0, volume));
  }

  setSpeed(rate: number): void {
    this.audio.defaultPlaybackRate = rate;
    this.audio.playbackRate = rate;
  }

  /** The empty id selects the system's default output; nothing where the web view cannot choose. */
  async setSinkId(deviceId: string): Promise<void> {
    const element = this.audio as HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> };
    if (typeof element.setSinkId !== 'function') return;
    await element.setSinkId(deviceId);
  }

  clearSource(): void {
    this._sourceId += 1;
    this.playRequestId += 1;
    this.playRequested = false;
    this.sourceFailed = false;
    this.observedPlaying = false;
    this.confirmedProgress = false;
    this.pendingSeek = null;
    this.stopWatch();
    this.sourceFetch?.abort();
    this.sourceFetch = null;
    this.relayedSource = false;
    this.statusLookup = false;
    this.destroyHls();
    if (this._currentBlobUrl !== null) {
      URL.revokeObjectURL(this._currentBlobUrl);
      this._currentBlobUrl = null;
    }
    this.audio.pause();
    if (this.audio.hasAttribute('src')) {
      // Without a reload the element keeps the old stream (and its connection) open.
      this.audio.removeAttribute('src');
      this.audio.load();
    }
    this.setState(PlayerState.Paused);
  }

  reset(): void {
    this.record('reset');
    this.clearSource();
    this.setState(PlayerState.None);
  }

  destroy(): void {
    this.destroyHls();
    this.reset();
    this.removeAllListeners();
    this.removeElementListeners();
  }

  private diagnosticId(): string {
    return `${playbackSessionId}:${this._sourceId}`;
  }

  private assign(address: string): void {
    this.audio.src = address;
  }

  private loadHls(request: SourceRequest, media: MediaSource, sourceId: number, diagnosticId: string): void {
    const hasHeaders = hasRequestHeaders(media);
    const canPlayNatively = HLS_TYPES.some((type) => this.audio.canPlayType(type) !== '');
    const mode = this.hlsFactory.isSupported()
      ? 'mse'
      : request.headers
        ? 'unsupported'
        : canPlayNatively
          ? 'native'
          : 'unsupported';
    const toRelay = (address: string) =>
      this.relay.buildProxyUrl(address, request.headers, media.publicOnly === true, diagnosticId);
    const relayed = toRelay(request.url) !== request.url;
    // Only the relay checks where an address leads: a held address is never fetched around it.
    if (mode === 'unsupported' || (media.publicOnly === true && (mode === 'native' || !relayed))) {
      this.sourceFailed = true;
      throw new PlaybackError('media', { kind: 'unsupported-resource' });
    }
    if (mode === 'native') {
      this.record('source-route', { route: 'hls-native' });
      this.assign(request.url);
      return;
    }
    const hls = this.hlsFactory.create(relayed ? { relay: toRelay } : { headers: request.headers });
    this.hls = hls;
    hls.onManifestParsed(() => {
      if (sourceId === this._sourceId && this.playRequested && !this.sourceFailed) this.startElement();
    });
    hls.onError((data) => {
      if (sourceId !== this._sourceId) return;
      this.record('hls-error', { error: summarizeError(data) }, 'warn');
      if (data.fatal) this.failSource(PlaybackFailureReason.EmptyResource, hlsIssue(data));
    });
    this.record('source-route', { route: 'hls', hasHeaders, relayed });
    hls.attachMedia(this.audio);
    hls.loadSource(request.url);
  }

  private async loadFetchedCopy(request: SourceRequest, sourceId: number): Promise<void> {
    const controller = new AbortController();
    this.sourceFetch = controller;
    try {
      const response = await this.fetchCopy(request.url, {
        method: 'GET',
        headers: request.headers,
        signal: controller.signal,
      });
      if (sourceId !== this._sourceId) return;
      this.record('fetch-response', { status: response.status });
      if (!response.ok) {
        const issue: MediaIssue = {
          kind: 'fetch-error',
          status: response.status,
          network: response.status >= 500,
        };
        this.failSource(PlaybackFailureReason.EmptyResource, issue);
        return;
      }
      const body = await response.blob();
      if (sourceId !== this._sourceId) return;
      this.sourceFetch = null;
      this.record('fetch-complete', { bytes: body.size });
      this._currentBlobUrl = URL.createObjectURL(body);
      this.assign(this._currentBlobUrl);
      if (this.playRequested) this.startElement();
    } catch (error) {
      if (controller.signal.aborted || sourceId !== this._sourceId) return;
      const issue =
        isPlaybackError(error) && error.issue ? error.issue : { kind: 'fetch-error' as const, network: true };
      this.failSource(PlaybackFailureReason.EmptyResource, issue);
    }
  }

  private startElement(): void {
    const sourceId = this._sourceId;
    const requestId = this.playRequestId;
    let started: Promise<void> | undefined;
    try {
      started = this.audio.play();
    } catch (error) {
      started = Promise.reject(error);
    }
    started?.catch((error: unknown) => {
      if (sourceId !== this._sourceId || requestId !== this.playRequestId) return;
      this.record('play-rejected', { error: summarizeError(error) }, 'warn');
      const name = (error as { name?: unknown } | null)?.name;
      if (name === 'AbortError') return;
      // WebKit refuses a pending play() of a source that failed to load before it fires the
      // element's "error": that is the element's failure, not a refusal to play.
      if (this.elementErrorCode() !== null) {
        this.onElementError();
        return;
      }
      if (name === 'NotAllowedError') {
        this.pause();
        this.emit('blocked');
        return;
      }
      const issue: MediaIssue = { kind: 'play-rejected' };
      if (typeof name === 'string') issue.name = name;
      this.failSource(PlaybackFailureReason.EmptyResource, issue);
    });
  }

  private failSource(reason: PlaybackFailureReason, issue: MediaIssue): void {
    if (this.sourceFailed) return;
    this.record('playback-failed', { reason, error: summarizeError(issue) }, 'error');
    this.sourceFailed = true;
    const requested = this.playRequested;
    this.playRequested = false;
    this.stopWatch();
    this.audio.pause();
    this.setState(PlayerState.Paused);
    if (requested) this.emit('error', reason, issue);
  }

  private setState(state: PlayerState): void {
    if (state === this._playerState) return;
    const from = this._playerState;
    this._playerState = state;
    this.record('state-change', { from, to: state });
    this.emit('stateChange', state);
  }

  private markMovement(): void {
    this.lastPlaybackTime = this.audio.currentTime;
    this.lastProgressAt = monotonicNow();
  }

  private observe(force = false): void {
    if (!this.playRequested) return;
    if (!force && this.audio.paused) return;
    if (this.audio.seeking || this.pendingSeek !== null) return;
    const change = this.audio.currentTime - this.lastPlaybackTime;
    if (Math.abs(change) <= MIN_MOVEMENT_S) return;
    this.markMovement();
    // A backward jump is movement, but only forward movement proves that the source plays.
    if (change <= 0) return;
    // WebKitGTK may answer a seek, a resume or a rate change with "waiting" and never send
    // "playing" again while the clock runs on: a clock that moves on an element that is not paused
    // is the proof of playing, with or without that event.
    if (!this.confirmedProgress && (this.observedPlaying || !force)) {
      this.observedPlaying = true;
      this.confirmedProgress = true;
      if (!force) this.setState(PlayerState.Playing);
      this.emit('progressed');
      return;
    }
    if (this.confirmedProgress && !force) this.setState(PlayerState.Playing);
  }

  private startWatch(): void {
    this.stopWatch();
    this.markMovement();
    const sourceId = this._sourceId;
    this.progressTimer = setInterval(() => {
      if (sourceId !== this._sourceId || !this.playRequested) return;
      const now = monotonicNow();
      if (now - this.lastHeartbeatAt >= HEARTBEAT_INTERVAL_MS) {
        this.lastHeartbeatAt = now;
        this.record('heartbeat');
      }
      this.observe();
      if (this.confirmedProgress && monotonicNow() - this.lastProgressAt >= STALL_TIMEOUT) {
        this.failSource(PlaybackFailureReason.EmptyResource, { kind: 'playback-stalled' });
      }
    }, WATCH_INTERVAL_MS);
  }

  private stopWatch(): void {
    if (this.progressTimer !== null) clearInterval(this.progressTimer);
    this.progressTimer = null;
  }

  private applySeek(): void {
    if (this.pendingSeek === null || this.audio.readyState === HAVE_NOTHING) return;
    const target = this.pendingSeek;
    const duration = this.audio.duration;
    this.audio.currentTime = Number.isNaN(duration) ? target : Math.min(target, duration);
    this.markMovement();
    this.record('seek-applied', { targetTime: target });
    this.pendingSeek = null;
  }

  private destroyHls(): void {
    const hls = this.hls;
    this.hls = null;
    hls?.destroy();
  }

  private listenToElement(): () => void {
    const handlers: Record<ElementEvent, () => void> = {
      playing: () => this.onPlaying(),
      pause: () => this.onPause(),
      waiting: () => {
        if (this.playRequested) this.setState(PlayerState.Buffering);
      },
      stalled: () => {
        if (this.playRequested && this.audio.readyState < HAVE_FUTURE_DATA)
          this.setState(PlayerState.Buffering);
      },
      loadedmetadata: () => this.applySeek(),
      seeking: () => this.markMovement(),
      seeked: () => this.markMovement(),
      error: () => this.onElementError(),
      timeupdate: () => {
        if (this.pendingSeek !== null || !this.hasSource) return;
        this.observe();
        this.emit('timeUpdate', { currentTime: this.audio.currentTime, duration: this.audio.duration });
      },
      ended: () => this.onEnded(),
      volumechange: () => this.emit('volumeChange', this.audio.volume),
      ratechange: () => this.emit('speedChange', this.audio.playbackRate),
    };
    const recorders = RECORDED_MEDIA_EVENTS.map((name): [string, () => void] => [
      name,
      () => this.record(`media-${name}`),
    ]);
    const all: [string, () => void][] = [...recorders, ...Object.entries(handlers)];
    for (const [name, handler] of all) this.audio.addEventListener(name, handler);
    return () => {
      for (const [name, handler] of all) this.audio.removeEventListener(name, handler);
    };
  }

  private onPlaying(): void {
    if (!this.playRequested || this.sourceFailed || this.audio.paused) return;
    if (!this.observedPlaying) this.markMovement();
    this.observedPlaying = true;
    if (this.confirmedProgress) this.setState(PlayerState.Playing);
    this.emit('started');
  }

  // A pause that did not come from the controller, such as one from the system.
  private onPause(): void {
    if (!this.playRequested || !this.observedPlaying || !this.hasSource) return;
    if (!this.audio.paused || this.audio.ended) return;
    this.playRequestId += 1;
    this.playRequested = false;
    this.stopWatch();
    this.setState(PlayerState.Paused);
  }

  /** The element's error code, unless it has none or was only aborted. */
  private elementErrorCode(): number | null {
    const code = this.audio.error?.code;
    return code === undefined || code === 1 ? null : code;
  }

  private onElementError(): void {
    const code = this.elementErrorCode();
    if (code === null || this.sourceFailed) return;
    const lookup = this.relay.upstreamStatus;
    if (!this.relayedSource || !lookup) {
      this.failMediaError(code, null);
      return;
    }
    // The element says only that a relayed stream failed (code 4 even for a 403): the relay knows
    // what the upstream answered, and an expired address gets its one refresh from that status.
    if (this.statusLookup) return;
    this.statusLookup = true;
    const sourceId = this._sourceId;
    void withinLimit(lookup.call(this.relay, this.diagnosticId()), STATUS_LOOKUP_MS).then((status) => {
      if (sourceId !== this._sourceId) return;
      this.statusLookup = false;
      if (status === REFUSED_ADDRESS_STATUS) {
        this.failSource(PlaybackFailureReason.EmptyResource, { kind: 'refused-address' });
        return;
      }
      if (status === WEB_PAGE_STATUS) {
        this.failSource(PlaybackFailureReason.EmptyResource, { kind: 'not-audio' });
        return;
      }
      this.failMediaError(code, status !== null && status >= 400 ? status : null);
    });
  }

  private failMediaError(code: number, status: number | null): void {
    const issue: MediaIssue = { kind: 'media-error', code, network: code === 2 };
    if (status !== null) {
      issue.status = status;
      issue.network = issue.network || status >= 500;
    }
    this.failSource(PlaybackFailureReason.EmptyResource, issue);
  }

  private onEnded(): void {
    if (this.sourceFailed || !this.playRequested || !this.observedPlaying || !this.audio.ended) return;
    const confirmedBefore = this.confirmedProgress;
    if (!confirmedBefore) {
      this.observe(true);
      if (!this.confirmedProgress) {
        this.failSource(PlaybackFailureReason.EmptyResource, { kind: 'startup-no-progress' });
        return;
      }
    }
    this.playRequested = false;
    this.stopWatch();
    this.setState(PlayerState.Paused);
    if (confirmedBefore) {
      this.emit('ended');
      return;
    }
    // The start was only confirmed by this event: let the start's listeners settle first.
    const sourceId = this._sourceId;
    const requestId = this.playRequestId;
    setTimeout(() => {
      if (sourceId === this._sourceId && requestId === this.playRequestId && this.audio.ended)
        this.emit('ended');
    }, 0);
  }

  private record(
    event: string,
    fields: Record<string, unknown> = {},
    level: PlaybackLogLevel = 'info',
  ): void {
    const audio = this.audio;
    const now = monotonicNow();
    const duration = audio.duration;
    logPlayback(
      event,
      {
        diagnosticId: this.diagnosticId(),
        platform: this.diagnosticPlatform,
        source: this.diagnosticSource,
        elapsedMs: this.sourceAssignedAt === null ? 0 : Math.round(now - this.sourceAssignedAt),
        currentTime: audio.currentTime,
        duration: Number.isFinite(duration) ? duration : null,
        state: this._playerState,
        playRequested: this.playRequested,
        paused: audio.paused,
        ended: audio.ended,
        seeking: audio.seeking,
        pendingSeek: this.pendingSeek,
        readyState: audio.readyState,
        networkState: audio.networkState,
        mediaErrorCode: audio.error?.code ?? null,
        buffered: timeRanges(audio.buffered),
        // WebKitGTK takes a source whose seekable ranges are read before its metadata for a live
        // stream: no duration, no seeking.
        seekable: audio.readyState >= HAVE_METADATA ? timeRanges(audio.seekable) : [],
        noProgressMs: this.playRequested ? Math.round(now - this.lastProgressAt) : 0,
        playbackRate: audio.playbackRate,
        online: globalThis.navigator?.onLine ?? true,
        visibility: globalThis.document?.visibilityState ?? 'visible',
        ...fields,
      },
      level,
    );
  }
}
