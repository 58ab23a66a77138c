import { atom, getDefaultStore } from 'jotai';
import { kvStore } from '../storage';

export const RECENTLY_PLAYED_KEY = 'recentlyPlayed';
export const RECENTLY_PLAYED_LIMIT = 500;
/** Names the history page as the context of the song menu. */
export const RECENTLY_PLAYED_SHEET_ID = '__recently-played__';

export interface RecentlyPlayedItem {
  platform: string;
  id: string | number;
  [field: string]: unknown;
}

type TrackRef = Pick<RecentlyPlayedItem, 'platform' | 'id'>;

/** Newest first; filled on first use. */
export const recentlyPlayedAtom = atom<RecentlyPlayedItem[]>([]);

let loading: Promise<boolean> | null = null;

function sameTrack(a: TrackRef, b: TrackRef): boolean {
  return a.platform === b.platform && String(a.id) === String(b.id);
}

// Resolves whether the stored list is in the atom. A failed read is retried by the next use; until
// then nothing is written, so a passing read failure cannot replace the stored history.
export function loadRecentlyPlayed(): Promise<boolean> {
  loading ??= kvStore.get<unknown>(RECENTLY_PLAYED_KEY).then(
    (stored) => {
      getDefaultStore().set(
        recentlyPlayedAtom,
        Array.isArray(stored) ? (stored as RecentlyPlayedItem[]) : [],
      );
      return true;
    },
    (error: unknown) => {
      console.error('[recentlyPlayed] Failed to load from IndexedDB', error);
      loading = null;
      return false;
    },
  );
  return loading;
}

function persist(list: RecentlyPlayedItem[], failure: string): Promise<void> {
  return kvStore.set(RECENTLY_PLAYED_KEY, list).catch((error: unknown) => console.error(failure, error));
}

export async function addRecentlyPlayed(item: RecentlyPlayedItem): Promise<void> {
  if (!item || item.id === undefined || item.id === null || item.id === '' || !item.platform) return;
  const loaded = await loadRecentlyPlayed();
  const store = getDefaultStore();
  const list = [item, ...store.get(recentlyPlayedAtom).filter((entry) => !sameTrack(entry, item))].slice(
    0,
    RECENTLY_PLAYED_LIMIT,
  );
  store.set(recentlyPlayedAtom, list);
  if (loaded) await persist(list, '[recentlyPlayed] Failed to persist after add');
}

export async function removeRecentlyPlayed(items: TrackRef | readonly TrackRef[]): Promise<void> {
  const targets: readonly TrackRef[] = Array.isArray(items) ? items : [items as TrackRef];
  const loaded = await loadRecentlyPlayed();
  const store = getDefaultStore();
  const list = store
    .get(recentlyPlayedAtom)
    .filter((entry) => !targets.some((target) => sameTrack(entry, target)));
  store.set(recentlyPlayedAtom, list);
  if (loaded) await persist(list, '[recentlyPlayed] Failed to persist after remove');
}

export async function clearRecentlyPlayed(): Promise<void> {
  getDefaultStore().set(recentlyPlayedAtom, []);
  await kvStore.remove(RECENTLY_PLAYED_KEY).catch((error: unknown) => {
    console.error('[recentlyPlayed] Failed to persist after clear', error);
  });
}

/** Replaces the whole history (import of older data); rejects when it could not be stored. */
export async function replaceRecentlyPlayed(items: readonly RecentlyPlayedItem[]): Promise<void> {
  const list = items.slice(0, RECENTLY_PLAYED_LIMIT);
  await kvStore.set(RECENTLY_PLAYED_KEY, list);
  getDefaultStore().set(recentlyPlayedAtom, list);
  loading = Promise.resolve(true);
}

// Tests start each case with nothing loaded.
export function forgetRecentlyPlayedForTests(): void {
  loading = null;
  getDefaultStore().set(recentlyPlayedAtom, []);
}
