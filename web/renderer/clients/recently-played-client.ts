import { useAtomValue } from 'jotai';
import { useEffect } from 'react';
import { loadRecentlyPlayed, recentlyPlayedAtom, type RecentlyPlayedItem } from '@infra/recently-played';

export {
  addRecentlyPlayed,
  removeRecentlyPlayed,
  clearRecentlyPlayed,
  RECENTLY_PLAYED_SHEET_ID,
} from '@infra/recently-played';

/** The play history, newest first; read from storage when a view first needs it. */
export function useRecentlyPlayed(): RecentlyPlayedItem[] {
  useEffect(() => {
    void loadRecentlyPlayed();
  }, []);
  return useAtomValue(recentlyPlayedAtom);
}
