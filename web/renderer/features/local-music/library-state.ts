import { atom, getDefaultStore } from 'jotai';
import type { MusicItem } from '@infra/music-sheet';
import { appConfigClient, localMusicClient } from '@web/renderer/clients';
import { visibleTracks, type LocalTrack } from './library-views';

export type LocalMusicTrack = MusicItem &
  LocalTrack & {
    localPath?: string;
    /** Why the file's tags could not be read, when they could not. */
    tagError?: string;
  };

export const MIN_DURATION_KEY = 'localMusic.minDurationSec';
const RELOAD_QUIET_MS = 200;

export const libraryAtom = atom<LocalMusicTrack[]>([]);
export const libraryLoadingAtom = atom(true);
export const scanningAtom = atom(false);
export const minDurationAtom = atom(0);
export const visibleLibraryAtom = atom((get) => visibleTracks(get(libraryAtom), get(minDurationAtom)));

type Store = ReturnType<typeof getDefaultStore>;

function minDurationOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

let started = false;

// Filled once per window and kept subscribed, so that the page opens at once on later visits.
export function startLibraryState(store: Store = getDefaultStore()): void {
  if (started) return;
  started = true;

  store.set(minDurationAtom, minDurationOf(appConfigClient.getConfigByKey(MIN_DURATION_KEY)));
  appConfigClient.onConfigUpdated((patch) => {
    if (Object.prototype.hasOwnProperty.call(patch, MIN_DURATION_KEY))
      store.set(minDurationAtom, minDurationOf(patch[MIN_DURATION_KEY]));
  });

  let newestLoad = 0;
  const load = async () => {
    const ticket = ++newestLoad;
    try {
      const items = (await localMusicClient.getAllMusicItems()) as unknown as LocalMusicTrack[];
      if (ticket === newestLoad) store.set(libraryAtom, items);
    } catch (error) {
      console.error('[LocalMusicPage] load all music items error:', error);
    } finally {
      if (ticket === newestLoad) store.set(libraryLoadingAtom, false);
    }
  };

  let reloadTimer: ReturnType<typeof setTimeout> | null = null;
  localMusicClient.onLibraryChanged(() => {
    if (reloadTimer) clearTimeout(reloadTimer);
    reloadTimer = setTimeout(() => {
      reloadTimer = null;
      void load();
    }, RELOAD_QUIET_MS);
  });
  localMusicClient.onScanProgress((progress) => store.set(scanningAtom, progress.phase !== 'done'));
  void load();
}
