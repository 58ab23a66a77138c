// The page's three lists. Loads are numbered: only the newest may land, so a slow radar answer
// never shows after the user moved on to another tab, and nothing lands once the account is gone.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { MusicItem } from '@infra/music-sheet';
import type { NeteaseRadarResult } from '@infra/netease-account';
import { neteaseAccount } from '@web/renderer/clients';
import { RequestStatus } from '@web/renderer/components';

export type RecommendTab = 'radar' | 'daily' | 'fm';

export interface RadarMeta {
  title?: string;
  description?: string;
  isFallback: boolean;
}

type Lists = Record<RecommendTab, readonly MusicItem[]>;

const NO_LISTS: Lists = { radar: [], daily: [], fm: [] };
const NO_RADAR: RadarMeta = { isFallback: false };

interface Loaded {
  songs: readonly MusicItem[];
  radar?: RadarMeta;
}

function radarMeta(result: NeteaseRadarResult): RadarMeta {
  return { title: result.title, description: result.description, isFallback: result.isFallback === true };
}

async function loadTab(tab: RecommendTab): Promise<Loaded> {
  if (tab === 'daily') return { songs: await neteaseAccount.getDailyRecommendSongs() };
  if (tab === 'fm') return { songs: await neteaseAccount.getPrivateFmSongs() };
  const result = await neteaseAccount.getPrivateRadarSongs();
  return { songs: result.songs, radar: radarMeta(result) };
}

export function useRecommendLists(connected: boolean, tab: RecommendTab) {
  const [lists, setLists] = useState<Lists>(NO_LISTS);
  const [radar, setRadar] = useState<RadarMeta>(NO_RADAR);
  const [status, setStatus] = useState(RequestStatus.Idle);
  const newest = useRef(0);

  const reload = useCallback(() => {
    if (!connected) return;
    const ticket = ++newest.current;
    setStatus(RequestStatus.Pending);
    loadTab(tab).then(
      (loaded) => {
        if (ticket !== newest.current) return;
        setLists((previous) => ({ ...previous, [tab]: loaded.songs }));
        if (loaded.radar) setRadar(loaded.radar);
        setStatus(RequestStatus.Done);
      },
      () => {
        if (ticket === newest.current) setStatus(RequestStatus.Error);
      },
    );
  }, [connected, tab]);

  useEffect(() => {
    // The account or the tab changed: the list shown must follow it at once.
    if (connected) {
      // eslint-disable-next-line react-hooks/set-state-in-effect
      reload();
      return;
    }
    newest.current += 1;
    setLists(NO_LISTS);
    setRadar(NO_RADAR);
    setStatus(RequestStatus.Idle);
  }, [connected, reload]);

  return { songs: lists[tab], radar, status, reload };
}
