import type { SlimMusicItem } from '@infra/music-sheet';
import type { PlaybackProgress } from './player-atoms';
import { PlayerState } from './player-state';

/** The now-playing state the system's media controls show, and what they may ask of the player. */
export interface MediaState {
  title?: string;
  artist?: string;
  album?: string;
  duration: number | null;
  status: 'playing' | 'paused' | 'stopped';
  position: number;
  volume: number;
  rate: number;
  canPlay: boolean;
  canSeek: boolean;
  canGoNext: boolean;
  canGoPrevious: boolean;
}

/** The player's settings and queue as the media controls report them. */
export interface PlayerControls {
  volume: number;
  rate: number;
  queueLength: number;
}

export const MEDIA_PUBLISH_INTERVAL_MS = 1000;

export function mediaState(
  item: SlimMusicItem | null,
  state: PlayerState,
  progress: PlaybackProgress,
  controls: PlayerControls = { volume: 1, rate: 1, queueLength: item ? 1 : 0 },
): MediaState {
  const finite = Number.isFinite(progress.duration);
  return {
    ...(item ? { title: item.title, artist: item.artist, album: item.album } : {}),
    duration: finite ? progress.duration : null,
    position: progress.currentTime,
    status: item === null ? 'stopped' : state === PlayerState.Playing ? 'playing' : 'paused',
    volume: controls.volume,
    rate: controls.rate,
    canPlay: item !== null,
    canSeek: item !== null && finite && progress.duration > 0,
    canGoNext: controls.queueLength > 0,
    canGoPrevious: controls.queueLength > 0,
  };
}

// At most one publication a second: a request within the interval replaces the pending trailing
// one, so the system always ends up with the latest state.
export class MediaPublisher {
  private lastAt = -Infinity;
  private pending: ReturnType<typeof setTimeout> | null = null;
  private latest: (() => MediaState) | null = null;
  private lastSent: string | null = null;

  constructor(
    private readonly send: (state: MediaState) => Promise<unknown> | void,
    private readonly now: () => number = () => Date.now(),
  ) {}

  request(read: () => MediaState): void {
    this.latest = read;
    const waited = this.now() - this.lastAt;
    if (waited >= MEDIA_PUBLISH_INTERVAL_MS) {
      this.flush();
      return;
    }
    this.pending ??= setTimeout(() => this.flush(), MEDIA_PUBLISH_INTERVAL_MS - waited);
  }

  private flush(): void {
    if (this.pending !== null) clearTimeout(this.pending);
    this.pending = null;
    const read = this.latest;
    this.latest = null;
    if (!read) return;
    const state = read();
    // The same state again tells the system nothing; skipping it keeps a state set from elsewhere
    // (and the host's main thread) undisturbed.
    const text = JSON.stringify(state);
    if (text === this.lastSent) return;
    this.lastSent = text;
    this.lastAt = this.now();
    try {
      void Promise.resolve(this.send(state)).catch(() => {});
    } catch {
      // The host side of the media controls may be missing; playback never depends on it.
    }
  }
}
