export {
  RECENTLY_PLAYED_KEY,
  RECENTLY_PLAYED_LIMIT,
  RECENTLY_PLAYED_SHEET_ID,
  recentlyPlayedAtom,
  loadRecentlyPlayed,
  addRecentlyPlayed,
  removeRecentlyPlayed,
  clearRecentlyPlayed,
  replaceRecentlyPlayed,
  forgetRecentlyPlayedForTests,
} from './recently-played';
export type { RecentlyPlayedItem } from './recently-played';
