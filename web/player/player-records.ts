import { isRadioItem, type MusicItem } from '@infra/music-sheet';

// The small records every subsystem shares with the player.

/** Lowest first. */
export const QUALITY_KEYS = ['low', 'standard', 'high', 'super'] as const;
export type QualityKey = (typeof QUALITY_KEYS)[number];

export function toQualityKey(value: unknown): QualityKey {
  return QUALITY_KEYS.includes(value as QualityKey) ? (value as QualityKey) : 'standard';
}

export const REPEAT_MODES = ['queue-repeat', 'shuffle', 'loop'] as const;
export type RepeatMode = (typeof REPEAT_MODES)[number];

export function toRepeatMode(value: unknown): RepeatMode {
  return REPEAT_MODES.includes(value as RepeatMode) ? (value as RepeatMode) : 'queue-repeat';
}

/** The toggle cycle: queue-repeat, shuffle, loop, and round again. */
export function nextRepeatMode(mode: RepeatMode): RepeatMode {
  return REPEAT_MODES[(REPEAT_MODES.indexOf(mode) + 1) % REPEAT_MODES.length];
}

export type PlayErrorPolicy = 'retry_with_source' | 'skip' | 'pause';

/** An absent item is never the same as anything; ids compare as text. */
export function isSameTrack(
  a: { platform: string; id: string | number } | null | undefined,
  b: { platform: string; id: string | number } | null | undefined,
): boolean {
  return Boolean(a && b && a.platform === b.platform && String(a.id) === String(b.id));
}

export function isRadioMusic(item: MusicItem | null | undefined): boolean {
  return Boolean(item && isRadioItem(item));
}
