import type { SlimMusicItem } from '@infra/music-sheet';
import type { PlaybackProgress } from './player-atoms';
import { PlayerState } from './player-state';

/** The now-playing state the system's media controls show. */
export interface MediaState {
  title?: string;
  artist?: string;
  album?: string;
  duration: number | null;
  status: 'playing' | 'paused' | 'stopped';
  position: number;
}

export const MEDIA_PUBLISH_INTERVAL_MS = 1000;

export function mediaState(
  item: SlimMusicItem | null,
  state: PlayerState,
  progress: PlaybackProgress,
): MediaState {
  return {
    ...(item ? { title: item.title, artist: item.artist, album: item.album } : {}),
    duration: Number.isFinite(progress.duration) ? progress.duration : null,
    position: progress.currentTime,
    status: item === null ? 'stopped' : state === PlayerState.Playing ? 'playing' : 'paused',
  };
}

// At most one publication a second: a request within the interval replaces the pending trailing
// one, so the system always ends up with the latest state.
export class MediaPublisher {
  private lastAt = -Infinity;
  private pending: ReturnType<typeof setTimeout> | null = null;
  private latest: (() => MediaState) | null = null;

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
    this.lastAt = this.now();
    try {
      void Promise.resolve(this.send(read())).catch(() => {});
    } catch {
      // The host side of the media controls may be missing; playback never depends on it.
    }
  }
}
