// Records every part of the player shares.

export const PlayerState = { None: 0, Playing: 1, Paused: 2, Buffering: 3 } as const;
export type PlayerState = (typeof PlayerState)[keyof typeof PlayerState];

export const PlaybackFailureReason = {
  EmptyResource: 0,
  UnsupportedResource: 1,
  HydrationFailed: 2,
} as const;
export type PlaybackFailureReason = (typeof PlaybackFailureReason)[keyof typeof PlaybackFailureReason];

/** A playable address as a source hands it over. Further fields travel along untouched. */
export interface MediaSource {
  url: string;
  quality?: string;
  headers?: Record<string, string>;
  userAgent?: string;
  isHls?: boolean;
  publicOnly?: boolean;
  sourcePlatform?: string;
  [field: string]: unknown;
}

/** What the controller reads from a music item: only its platform, for the records. */
export interface PlaybackItem {
  platform?: string;
  [field: string]: unknown;
}
