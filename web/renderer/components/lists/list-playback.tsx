import { createContext, useContext, type ReactNode } from 'react';
import type { MusicItem } from '@infra/music-sheet';

export interface TrackRef {
  platform: string;
  id: string | number;
}

// What lists need of the player. The main window provides the player service here; a list outside
// any provider marks no row and plays nothing.
export interface ListPlayback {
  currentMusic: TrackRef | null;
  playMusic: (item: MusicItem) => void;
  /** Replaces the queue with `items`, starting at `start`; `fromSheetId` names the queue's origin. */
  playMusicList: (items: readonly MusicItem[], start?: MusicItem, fromSheetId?: string | null) => void;
}

const idle: ListPlayback = {
  currentMusic: null,
  playMusic: () => undefined,
  playMusicList: () => undefined,
};

const ListPlaybackContext = createContext<ListPlayback>(idle);

export function ListPlaybackProvider({ value, children }: { value: ListPlayback; children: ReactNode }) {
  return <ListPlaybackContext.Provider value={value}>{children}</ListPlaybackContext.Provider>;
}

export function useListPlayback(): ListPlayback {
  return useContext(ListPlaybackContext);
}

export function isSameTrack(a: TrackRef | null | undefined, b: TrackRef | null | undefined): boolean {
  return !!a && !!b && a.platform === b.platform && String(a.id) === String(b.id);
}
