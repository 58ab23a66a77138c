import { atom, getDefaultStore } from 'jotai';
import type { SlimMusicItem } from '@infra/music-sheet';

// The queue as views and the other windows see it.
export const queueAtom = atom<SlimMusicItem[]>([]);

export function publishQueue(list: SlimMusicItem[]): void {
  getDefaultStore().set(queueAtom, list);
}
