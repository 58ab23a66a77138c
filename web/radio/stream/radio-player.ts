// The radio's own stream player: one session per station played, a hedged race over its stream
// lines, one recovery per session, and a failure reason the page can show.
import { atom, getDefaultStore } from 'jotai';
import { logPlayback, type HlsPlayerFactory, type PlaybackLogLevel } from '@web/player';
import {
  DOMESTIC_PLATFORM,
  isPlatformStreamAddress,
  type RadioMusicItem,
  type StreamLine,
} from '../directories';
import { isMp3Line, startLine, type LineAttempt, type LineRoute, type RadioRelay } from './line-attempt';
import { RadioStreamError, lineReason, sessionReason, worstReason, type RadioFailureReason } from './reasons';

export type RadioPlaybackState = 'idle' | 'buffering' | 'playing' | 'paused' | 'error';

export interface RadioPlayerSnapshot {
  state: RadioPlaybackState;
  reason: RadioFailureReason | null;
  station: RadioMusicItem | null;
  volume: number;
}

export interface RadioPlayerDeps {
  resolve(station: RadioMusicItem, signal: AbortSignal): Promise<StreamLine[]>;
  invalidate(station: RadioMusicItem): Promise<void>;
  relay: RadioRelay;
  hls: HlsPlayerFactory;
  music: { isPlaying(): boolean; pause(): void };
  history: { record(station: RadioMusicItem): Promise<void> };
  createAudio?: () => HTMLAudioElement;
  mseAcceptsMp3?: () => boolean;
}

const VOLUME_KEY = 'radio.volume';
const MIN_LINE_MS = 750;
const MAX_RUNNING = 2;

const timing = (station: RadioMusicItem) =>
  station.platform === DOMESTIC_PLATFORM
    ? { sessionMs: 22_000, hedgeMs: 2_200 }
    : { sessionMs: 14_000, hedgeMs: 3_500 };

export function lineStartTimeout(line: StreamLine, station: RadioMusicItem): number {
  const onPlatform = isPlatformStreamAddress(line.url);
  if (line.isHls && onPlatform) return 15_000;
  if (isMp3Line(line, station)) return station.platform === DOMESTIC_PLATFORM && onPlatform ? 18_000 : 12_000;
  return 6_500;
}

const stallTimeout = (route: LineRoute) => (route === 'mse-mp3' ? 15_000 : 7_500);

export function storedRadioVolume(): number {
  const text = localStorage.getItem(VOLUME_KEY);
  if (text === null) return 1;
  const value = Number(text);
  return Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 1;
}

function sourceOf(address: string): Record<string, string> {
  try {
    const url = new URL(address);
    return url.protocol === 'http:' || url.protocol === 'https:'
      ? { protocol: url.protocol, host: url.host }
      : { protocol: url.protocol };
  } catch {
    return { protocol: 'unknown' };
  }
}

function defaultMseAcceptsMp3(): boolean {
  return typeof MediaSource !== 'undefined' && MediaSource.isTypeSupported('audio/mpeg');
}

class RadioSession {
  readonly controller = new AbortController();
  readonly startedAt = Date.now();
  started = false;
  paused = false;
  recoveryUsed = false;
  alternates: StreamLine[] = [];
  attempt: LineAttempt | null = null;
  running = new Set<LineAttempt>();

  constructor(
    readonly station: RadioMusicItem,
    readonly serial: number,
    public deadline: number,
  ) {}
}

interface RaceWin {
  winner: LineAttempt;
  alternates: StreamLine[];
}

export const radioPlayerAtom = atom<RadioPlayerSnapshot>({
  state: 'idle',
  reason: null,
  station: null,
  volume: 1,
});

export class RadioPlayer {
  private session: RadioSession | null = null;
  private serial = 0;
  private readonly store = getDefaultStore();

  constructor(private readonly deps: RadioPlayerDeps) {
    this.patch({ volume: storedRadioVolume() });
  }

  get snapshot(): RadioPlayerSnapshot {
    return this.store.get(radioPlayerAtom);
  }

  async play(station: RadioMusicItem): Promise<boolean> {
    this.endSession();
    const session = new RadioSession(station, ++this.serial, Date.now() + timing(station).sessionMs);
    this.session = session;
    this.patch({ state: 'buffering', reason: null, station });
    try {
      const lines = await this.resolveLines(session);
      const won = await this.race(session, lines, session.deadline);
      return this.adopt(session, won);
    } catch (error) {
      if (this.isCurrent(session)) this.failSession(session, sessionReason(error));
      return false;
    }
  }

  togglePlayPause(): void {
    const { state, station } = this.snapshot;
    const session = this.session;
    if (state === 'playing' && session?.attempt) {
      session.paused = true;
      session.attempt.clearStall();
      session.attempt.audio.pause();
      this.patch({ state: 'paused' });
    } else if (state === 'paused' && session?.attempt) {
      this.resume(session, session.attempt);
    } else if ((state === 'idle' || state === 'error') && station) {
      void this.play(station);
    }
  }

  stop(): void {
    this.endSession();
    this.patch({ state: 'idle', reason: null, station: null });
  }

  setVolume(value: number): void {
    const volume = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 1));
    if (this.session?.attempt) this.session.attempt.audio.volume = volume;
    this.patch({ volume });
    try {
      localStorage.setItem(VOLUME_KEY, String(volume));
    } catch {
      // The volume still applies to this run.
    }
  }

  private patch(change: Partial<RadioPlayerSnapshot>): void {
    this.store.set(radioPlayerAtom, { ...this.store.get(radioPlayerAtom), ...change });
  }

  private isCurrent(session: RadioSession): boolean {
    return this.session === session && !session.controller.signal.aborted;
  }

  private log(
    session: RadioSession,
    event: string,
    fields: Record<string, unknown>,
    level: PlaybackLogLevel = 'info',
  ) {
    logPlayback(
      event,
      { radioSession: session.serial, sessionElapsedMs: Date.now() - session.startedAt, ...fields },
      level,
    );
  }

  private endSession(): void {
    const session = this.session;
    if (!session) return;
    this.session = null;
    session.controller.abort(new DOMException('superseded', 'AbortError'));
    for (const attempt of session.running) attempt.dispose();
    session.attempt?.dispose();
  }

  private async resolveLines(session: RadioSession): Promise<StreamLine[]> {
    const started = Date.now();
    const platform = session.station.platform;
    try {
      const lines = await this.deps.resolve(session.station, session.controller.signal);
      if (lines.length === 0) throw new RadioStreamError('unavailable');
      this.log(session, 'radio-resolved', {
        platform,
        elapsedMs: Date.now() - started,
        lineCount: lines.length,
      });
      return lines;
    } catch (error) {
      if (!session.controller.signal.aborted)
        this.log(
          session,
          'radio-resolve-failed',
          {
            platform,
            elapsedMs: Date.now() - started,
            reason: error instanceof Error ? error.message : String(error),
          },
          'warn',
        );
      throw error;
    }
  }

  private race(session: RadioSession, lines: StreamLine[], deadline: number): Promise<RaceWin> {
    const { hedgeMs } = timing(session.station);
    const signal = session.controller.signal;
    return new Promise<RaceWin>((resolve, reject) => {
      let next = 0;
      let settled = false;
      let hedgeTimer: ReturnType<typeof setTimeout> | undefined;
      const reasons: RadioFailureReason[] = [];
      const failedLines = new Set<StreamLine>();
      const running = session.running;

      const finish = (outcome: () => void) => {
        if (settled) return;
        settled = true;
        clearTimeout(hedgeTimer);
        clearTimeout(deadlineTimer);
        signal.removeEventListener('abort', onAbort);
        outcome();
      };
      const failRace = (reason: RadioFailureReason) =>
        finish(() => {
          for (const attempt of running) attempt.dispose();
          running.clear();
          reject(new RadioStreamError(reason));
        });
      const onAbort = () =>
        finish(() => {
          for (const attempt of running) attempt.dispose();
          running.clear();
          reject(signal.reason);
        });
      const deadlineTimer = setTimeout(() => failRace('timeout'), Math.max(0, deadline - Date.now()));
      signal.addEventListener('abort', onAbort, { once: true });

      const win = (winner: LineAttempt) =>
        finish(() => {
          for (const attempt of running) if (attempt !== winner) attempt.dispose();
          running.clear();
          resolve({
            winner,
            alternates: lines.filter((line) => line !== winner.line && !failedLines.has(line)),
          });
        });

      const startNext = (): void => {
        if (settled) return;
        if (next >= lines.length) {
          if (running.size === 0) failRace(worstReason(reasons));
          return;
        }
        const line = lines[next];
        const timeoutMs = Math.min(lineStartTimeout(line, session.station), deadline - Date.now());
        if (timeoutMs < MIN_LINE_MS) {
          reasons.push('timeout');
          next = lines.length;
          if (running.size === 0) failRace(worstReason(reasons));
          return;
        }
        next += 1;
        let attempt: LineAttempt;
        try {
          attempt = this.startAttempt(session, line, timeoutMs);
        } catch (error) {
          reasons.push(lineReason(error));
          failedLines.add(line);
          startNext();
          return;
        }
        running.add(attempt);
        attempt.ready.then(
          () => win(attempt),
          (error: unknown) => {
            if (settled || !running.has(attempt)) return;
            running.delete(attempt);
            attempt.dispose();
            reasons.push(lineReason(error));
            failedLines.add(line);
            startNext();
          },
        );
        if (next < lines.length && running.size < MAX_RUNNING) {
          clearTimeout(hedgeTimer);
          hedgeTimer = setTimeout(() => {
            if (running.size < MAX_RUNNING) startNext();
          }, hedgeMs);
        }
      };
      startNext();
    });
  }

  private startAttempt(session: RadioSession, line: StreamLine, timeoutMs: number): LineAttempt {
    const fields = { source: sourceOf(line.url), isHls: line.isHls };
    return startLine(
      line,
      session.station,
      timeoutMs,
      {
        relay: this.deps.relay,
        hls: this.deps.hls,
        createAudio: this.deps.createAudio ?? (() => new Audio()),
        mseAcceptsMp3: this.deps.mseAcceptsMp3 ?? defaultMseAcceptsMp3,
        stallTimeoutMs: stallTimeout,
      },
      {
        isLive: () => this.isCurrent(session) && !session.paused,
        isCurrentAttempt: (candidate) => session.attempt === candidate,
        onState: (state) => this.patch({ state }),
        onPaused: () => {
          session.paused = true;
          this.patch({ state: 'paused' });
        },
        recover: (reason) => this.recover(session, reason),
      },
      (event, extra, level) => this.log(session, event, { ...fields, ...extra }, level),
    );
  }

  private adopt(session: RadioSession, won: RaceWin): boolean {
    if (!this.isCurrent(session)) {
      won.winner.dispose();
      return false;
    }
    session.alternates = won.alternates;
    session.attempt = won.winner;
    if (this.deps.music.isPlaying()) this.deps.music.pause();
    won.winner.audio.volume = this.snapshot.volume;
    won.winner.audio.muted = false;
    session.started = true;
    this.patch({ state: 'playing', reason: null });
    void this.deps.history.record(session.station).catch(() => {});
    return true;
  }

  private resume(session: RadioSession, attempt: LineAttempt): void {
    session.paused = false;
    if (this.deps.music.isPlaying()) this.deps.music.pause();
    if (attempt.audio.ended || attempt.audio.error) {
      this.recover(session, 'network');
      return;
    }
    attempt.audio.play().catch(() => {
      if (this.isCurrent(session) && !session.paused) this.recover(session, 'unreadable');
    });
  }

  private recover(session: RadioSession, reason: RadioFailureReason): void {
    if (!this.isCurrent(session)) return;
    if (session.recoveryUsed) {
      this.failSession(session, reason);
      return;
    }
    session.recoveryUsed = true;
    session.attempt?.dispose();
    session.attempt = null;
    this.patch({ state: 'buffering' });
    const deadline = session.started ? Date.now() + timing(session.station).sessionMs : session.deadline;
    if (!session.started && Date.now() > deadline) {
      this.failSession(session, 'timeout');
      return;
    }
    void (async () => {
      try {
        let lines = session.alternates;
        if (lines.length === 0) {
          await this.deps.invalidate(session.station).catch(() => {});
          lines = await this.resolveLines(session);
        }
        const won = await this.race(session, lines, deadline);
        this.adopt(session, won);
      } catch (error) {
        if (this.isCurrent(session)) this.failSession(session, sessionReason(error));
      }
    })();
  }

  private failSession(session: RadioSession, reason: RadioFailureReason): void {
    void this.deps.invalidate(session.station).catch(() => {});
    if (this.session !== session) return;
    this.endSession();
    this.patch({ state: 'error', reason });
  }
}
