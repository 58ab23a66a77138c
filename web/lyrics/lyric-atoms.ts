import { atom } from 'jotai';
import type { LyricLine, LyricParser } from './lyric-parser';

export interface LyricState {
  parser: LyricParser;
  currentLrc: LyricLine | undefined;
}

export const lyricStateAtom = atom<LyricState | null>(null);

// The item a linked lyric came from (the track's media metadata), for the lyric panel.
export const associatedLyricItemAtom = atom<unknown>(null);
