import { createContext, useContext, useMemo, type ReactNode } from 'react';
import type { MusicItem } from '@infra/music-sheet';
import { useCurrentMusic } from '../../clients';
import { mainPlayer } from '../../playback-engine';

export interface TrackRef {
  platform: string;
  id: string | number;
}

// What lists need of the player. Lists play through the main window's player service unless a
// provider gives them another player (tests, or a page that plays elsewhere).
export interface ListPlayback {
  currentMusic: TrackRef | null;
  playMusic: (item: MusicItem) => void;
  /** Replaces the queue with `items`, starting at `start`; `fromSheetId` names the queue's origin. */
  playMusicList: (items: readonly MusicItem[], start?: MusicItem, fromSheetId?: string | null) => void;
}

const ListPlaybackContext = createContext<ListPlayback | null>(null);

function reportFailure(error: unknown): void {
  console.error('[list] play failed:', error);
}

export function ListPlaybackProvider({ value, children }: { value: ListPlayback; children: ReactNode }) {
  return <ListPlaybackContext.Provider value={value}>{children}</ListPlaybackContext.Provider>;
}

function useMainPlayer(): ListPlayback {
  const currentMusic = useCurrentMusic();
  return useMemo(
    () => ({
      currentMusic,
      playMusic: (item) => void mainPlayer().playMusic(item).catch(reportFailure),
      playMusicList: (items, start, fromSheetId) =>
        void mainPlayer()
          .playMusicWithReplaceQueue(items, { startItem: start ?? null, fromSheetId: fromSheetId ?? null })
          .catch(reportFailure),
    }),
    [currentMusic],
  );
}

export function useListPlayback(): ListPlayback {
  const main = useMainPlayer();
  return useContext(ListPlaybackContext) ?? main;
}

export function isSameTrack(a: TrackRef | null | undefined, b: TrackRef | null | undefined): boolean {
  return !!a && !!b && a.platform === b.platform && String(a.id) === String(b.id);
}
