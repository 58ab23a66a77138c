// One audio element trying one stream line: MP3 through media source extensions, HLS through
// hls.js, anything else as plain audio, every request going through the relay.
import type { HlsErrorData, HlsPlayer, HlsPlayerFactory } from '@web/player';
import type { RadioMusicItem, StreamLine } from '../directories';
import { Mp3MseStream } from './mp3-mse-stream';
import { RadioStreamError, type RadioFailureReason } from './reasons';

// MediaError.MEDIA_ERR_NETWORK, spelled out for engines that lack the MediaError global.
const MEDIA_ERR_NETWORK = 2;

export type LineRoute = 'mse-mp3' | 'hls' | 'html-audio';

export interface RadioRelay {
  isReady(): boolean;
  /** The relay address of a stream address, or null while the relay is not known. */
  address(url: string): string | null;
  /** Whether the relay refused the address itself (it leads to this machine or the local network). */
  refused?(url: string): Promise<boolean>;
}

// A relay that does not answer in this time leaves the element's own reason.
const REFUSAL_LOOKUP_MS = 2000;

export type LineLog = (event: string, fields: Record<string, unknown>, level?: 'info' | 'warn') => void;

export interface LineHooks {
  /** False once the session ended or was superseded, or while it is paused. */
  isLive(): boolean;
  isCurrentAttempt(attempt: LineAttempt): boolean;
  onState(state: 'playing' | 'buffering' | 'paused'): void;
  onPaused(): void;
  /** The current attempt failed after it won: the session recovers once. */
  recover(reason: RadioFailureReason): void;
}

export interface LineEnvironment {
  relay: RadioRelay;
  hls: HlsPlayerFactory;
  createAudio: () => HTMLAudioElement;
  mseAcceptsMp3: () => boolean;
  stallTimeoutMs: (route: LineRoute) => number;
}

export interface LineAttempt {
  line: StreamLine;
  route: LineRoute;
  audio: HTMLAudioElement;
  ready: Promise<void>;
  clearStall(): void;
  dispose(): void;
  readonly failed: boolean;
}

function hasMp3Parameter(params: URLSearchParams): boolean {
  return ['format', 'type'].some((name) => params.get(name)?.toLowerCase() === 'mp3');
}

export function isMp3Line(line: StreamLine, station: RadioMusicItem): boolean {
  if (line.isHls) return false;
  if (station.radioBrowser.codec.toUpperCase().includes('MP3')) return true;
  try {
    const url = new URL(line.url);
    return url.pathname.toLowerCase().endsWith('.mp3') || hasMp3Parameter(url.searchParams);
  } catch {
    const lower = line.url.toLowerCase();
    return lower.includes('.mp3') || /[?&](format|type)=mp3(&|$)/.test(lower);
  }
}

export function lineRoute(line: StreamLine, station: RadioMusicItem, mseAcceptsMp3: boolean): LineRoute {
  if (line.isHls) return 'hls';
  return isMp3Line(line, station) && mseAcceptsMp3 ? 'mse-mp3' : 'html-audio';
}

function hlsReason(data: HlsErrorData): RadioFailureReason {
  const code = typeof data.response?.code === 'number' ? data.response.code : undefined;
  if (code === 404 || code === 410) return 'unavailable';
  if ((data.details ?? '').toLowerCase().endsWith('timeout') || code === 504) return 'timeout';
  if (data.type === 'networkError' && code !== undefined) return 'network';
  return 'unreadable';
}

export function startLine(
  line: StreamLine,
  station: RadioMusicItem,
  timeoutMs: number,
  env: LineEnvironment,
  hooks: LineHooks,
  log: LineLog,
): LineAttempt {
  const audio = env.createAudio();
  audio.preload = 'none';
  audio.muted = true;
  let route = lineRoute(line, station, env.mseAcceptsMp3());
  const startedAt = Date.now();
  let disposed = false;
  let failed = false;
  let played = false;
  let fellBack = false;
  let stallTimer: ReturnType<typeof setTimeout> | undefined;
  let hls: HlsPlayer | null = null;
  let streamer: Mp3MseStream | null = null;
  let settle: { resolve: () => void; reject: (error: unknown) => void };
  const ready = new Promise<void>((resolve, reject) => (settle = { resolve, reject }));
  ready.catch(() => {});

  const attempt: LineAttempt = {
    line,
    get route() {
      return route;
    },
    audio,
    ready,
    clearStall: () => clearTimeout(stallTimer),
    dispose,
    get failed() {
      return failed;
    },
  };

  function fail(reason: RadioFailureReason, status?: number): void {
    if (disposed || failed) return;
    failed = true;
    log('radio-line-failed', { reason, status, elapsedMs: Date.now() - startedAt, route }, 'warn');
    if (hooks.isCurrentAttempt(attempt)) hooks.recover(reason);
    else settle.reject(new RadioStreamError(reason, status));
  }

  // The element and hls.js say only that the stream failed: the relay knows whether it refused
  // the line's address, which no retry or other route can change.
  function failExplained(reason: RadioFailureReason, status?: number): void {
    const refused = env.relay.refused;
    if (!refused) return fail(reason, status);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<boolean>(
      (resolve) => (timer = setTimeout(() => resolve(false), REFUSAL_LOOKUP_MS)),
    );
    void Promise.race([refused(line.url).catch(() => false), late]).then((isRefused) => {
      clearTimeout(timer);
      fail(isRefused ? 'private-address' : reason, status);
    });
  }

  function playElement(): void {
    audio.play().catch(() => {
      if (!played) failExplained('unreadable');
    });
  }

  function relayAddress(): string | null {
    return env.relay.isReady() ? env.relay.address(line.url) : null;
  }

  function startPlain(): void {
    const address = relayAddress();
    if (address === null) return fail('unreadable');
    audio.src = address;
    playElement();
  }

  function startHls(): void {
    if (env.hls.isSupported()) {
      if (!env.relay.isReady()) return fail('unreadable');
      hls = env.hls.create(
        {
          relay: (address) => {
            const relayed = env.relay.address(address);
            if (relayed === null) throw new Error('Blocked radio resource');
            return relayed;
          },
        },
        { enableWorker: true, liveSyncDurationCount: 2 },
      );
      hls.onError((data) => {
        if (data.fatal) failExplained(hlsReason(data));
      });
      hls.onManifestParsed(() => playElement());
      hls.attachMedia(audio);
      hls.loadSource(line.url);
      return;
    }
    if (audio.canPlayType('application/vnd.apple.mpegurl') !== '') {
      audio.src = line.url;
      playElement();
      return;
    }
    fail('unreadable');
  }

  function startMse(): void {
    const address = relayAddress();
    if (address === null) return fail('unreadable');
    streamer = new Mp3MseStream(audio, address, {
      startPlayback: () => playElement(),
      fail: (reason, status) => {
        streamer = null;
        // The relay refuses the same address whatever reads it: no plain element can do better.
        if (played || fellBack || reason === 'private-address') return fail(reason, status);
        fellBack = true;
        log('radio-mse-fallback', { reason, status, route }, 'warn');
        audio.removeAttribute('src');
        audio.load();
        route = 'html-audio';
        startPlain();
      },
      diagnostic: (stage, fields) =>
        log(`radio-mse-${stage}`, { ...fields, elapsedMs: Date.now() - startedAt, route }),
    });
  }

  const live = () => !disposed && !failed && hooks.isLive();
  const onPlaying = () => {
    if (!live()) return;
    clearTimeout(stallTimer);
    if (!played) {
      played = true;
      clearTimeout(startTimer);
      log('radio-line-playing', { elapsedMs: Date.now() - startedAt, route });
      settle.resolve();
    } else if (hooks.isCurrentAttempt(attempt)) {
      hooks.onState('playing');
    }
  };
  const onWaiting = () => {
    if (!live() || !hooks.isCurrentAttempt(attempt)) return;
    hooks.onState('buffering');
    if (stallTimer === undefined)
      stallTimer = setTimeout(() => {
        stallTimer = undefined;
        fail('timeout');
      }, env.stallTimeoutMs(route));
  };
  const onPause = () => {
    if (!live() || !hooks.isCurrentAttempt(attempt) || audio.ended || audio.error || !audio.paused) return;
    clearTimeout(stallTimer);
    stallTimer = undefined;
    hooks.onPaused();
  };
  const onError = () => {
    if (!live()) return;
    failExplained(audio.error?.code === MEDIA_ERR_NETWORK ? 'network' : 'unreadable');
  };
  // A live stream must not end.
  const onEnded = () => {
    if (live()) fail('network');
  };
  const events: Array<[string, () => void]> = [
    ['playing', onPlaying],
    ['waiting', onWaiting],
    ['pause', onPause],
    ['error', onError],
    ['ended', onEnded],
  ];
  for (const [name, handler] of events) audio.addEventListener(name, handler);
  const startTimer = setTimeout(() => fail('timeout'), timeoutMs);

  function dispose(): void {
    if (disposed) return;
    disposed = true;
    clearTimeout(startTimer);
    clearTimeout(stallTimer);
    settle.reject(new RadioStreamError('network'));
    for (const [name, handler] of events) audio.removeEventListener(name, handler);
    hls?.destroy();
    hls = null;
    streamer?.dispose();
    streamer = null;
    audio.pause();
    audio.removeAttribute('src');
    audio.load();
  }

  try {
    if (route === 'hls') startHls();
    else if (route === 'mse-mp3') startMse();
    else startPlain();
  } catch {
    fail('unreadable');
  }
  return attempt;
}
