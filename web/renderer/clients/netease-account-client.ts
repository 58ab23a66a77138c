// The main window's side of the outside service's account. Without the service (another window,
// or a start-up that failed to install it) every call answers what "not signed in" would.
import { useEffect, useState } from 'react';
import { getService } from '@infra/index';
import {
  DISCONNECTED,
  NETEASE_ACCOUNT_KEY,
  type NeteaseAccountService,
  type NeteaseStatus,
} from '@infra/netease-account';

const account = () => getService<NeteaseAccountService>(NETEASE_ACCOUNT_KEY);

export const neteaseAccount: NeteaseAccountService = {
  getStatus: async (force) => (await account()?.getStatus(force)) ?? DISCONNECTED,
  openLogin: async () => (await account()?.openLogin()) ?? 'cancelled',
  logout: async () => (await account()?.logout()) ?? false,
  getDailyRecommendSongs: async () => (await account()?.getDailyRecommendSongs()) ?? [],
  getPrivateFmSongs: async () => (await account()?.getPrivateFmSongs()) ?? [],
  getPrivateRadarSongs: async () => (await account()?.getPrivateRadarSongs()) ?? { songs: [] },
  getMusicUrl: async (id, quality) => (await account()?.getMusicUrl(id, quality)) ?? null,
  getLyric: async (id) => (await account()?.getLyric(id)) ?? null,
  onStatusChanged: (listener) => account()?.onStatusChanged(listener) ?? (() => undefined),
};

/** The account's status for a view: asked once on mount, then followed until the view goes. */
export function useNeteaseStatus(): NeteaseStatus {
  const [status, setStatus] = useState<NeteaseStatus>(DISCONNECTED);
  useEffect(() => {
    let live = true;
    const follow = (next: NeteaseStatus) => {
      if (live) setStatus(next);
    };
    const unsubscribe = neteaseAccount.onStatusChanged(follow);
    void neteaseAccount.getStatus().then(follow);
    return () => {
      live = false;
      unsubscribe();
    };
  }, []);
  return status;
}
