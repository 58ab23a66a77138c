import { atom } from 'jotai';
import type { SlimMusicItem } from '@infra/music-sheet';
import { PlayerState } from './player-state';
import type { QualityKey, RepeatMode } from './player-records';

// The player's state as views, the other windows' feed and the now-playing publisher read it.

export interface PlaybackProgress {
  currentTime: number;
  duration: number;
}

export interface SourceFallbackInfo {
  platform: string;
  fallback: boolean;
  originalPlatform: string;
}

export const currentMusicAtom = atom<SlimMusicItem | null>(null);
export const playerStateAtom = atom<PlayerState>(PlayerState.None);
export const repeatModeAtom = atom<RepeatMode>('queue-repeat');
export const progressAtom = atom<PlaybackProgress>({ currentTime: 0, duration: Infinity });
export const volumeAtom = atom(1);
export const speedAtom = atom(1);
export const qualityAtom = atom<QualityKey>('standard');
export const sourceFallbackInfo = atom<SourceFallbackInfo | null>(null);
