// "@infra/netease-account": the account as the main window's views and player use it. It runs the
// sign-in against the host's login window and tells listeners when the account connects or leaves.
import type { MusicItem } from '../music-sheet';
import {
  NeteaseApi,
  NeteaseBridge,
  REQUEST_GUARD_MS,
  type Invoke,
  type NeteaseApiOptions,
  type NeteaseLyric,
  type NeteaseMusicUrl,
  type NeteaseRadarResult,
} from './api';
import type { NeteaseProfile } from './items';
import { NeteaseLoginFlow, type LoginOutcome } from './login-flow';
import type { AnswerReader } from './read-off-thread';

export const NETEASE_ACCOUNT_KEY = '@infra/netease-account';

export interface NeteaseStatus {
  connected: boolean;
  profile: NeteaseProfile | null;
}

export type NeteaseStatusListener = (status: NeteaseStatus) => void;

export interface NeteaseAccountService {
  getStatus(force?: boolean): Promise<NeteaseStatus>;
  openLogin(): Promise<LoginOutcome>;
  logout(): Promise<boolean>;
  getDailyRecommendSongs(): Promise<MusicItem[]>;
  getPrivateFmSongs(): Promise<MusicItem[]>;
  getPrivateRadarSongs(): Promise<NeteaseRadarResult>;
  getMusicUrl(id: string, quality: string): Promise<NeteaseMusicUrl | null>;
  getLyric(id: string): Promise<NeteaseLyric | null>;
  onStatusChanged(listener: NeteaseStatusListener): () => void;
}

export const DISCONNECTED: NeteaseStatus = Object.freeze({ connected: false, profile: null });

const statusOf = (profile: NeteaseProfile | null): NeteaseStatus =>
  profile?.userId ? { connected: true, profile } : DISCONNECTED;

export function createNeteaseAccountService(
  invoke: Invoke,
  options: NeteaseApiOptions = {},
  reader?: AnswerReader,
): NeteaseAccountService {
  const api = new NeteaseApi(new NeteaseBridge(invoke, REQUEST_GUARD_MS, reader), options);
  const listeners = new Set<NeteaseStatusListener>();
  const tell = (status: NeteaseStatus) => {
    for (const listener of listeners) {
      try {
        listener(status);
      } catch (error) {
        console.error('[neteaseAccount] listener error:', error);
      }
    }
  };
  // The cookie can be there before the account answers; a failed look counts as "not yet".
  const connectedNow = async () => {
    const profile = await api.getProfile(true).catch(() => null);
    if (!profile?.userId) return false;
    tell(statusOf(profile));
    return true;
  };
  const flow = new NeteaseLoginFlow(invoke, connectedNow);

  return {
    getStatus: (force = false) => api.getProfile(force).then(statusOf, () => DISCONNECTED),
    openLogin: () => flow.open(),
    logout: async () => {
      api.clearCache();
      await invoke('netease_logout');
      tell(DISCONNECTED);
      return true;
    },
    getDailyRecommendSongs: () => api.getDailyRecommendSongs(),
    getPrivateFmSongs: () => api.getPrivateFmSongs(),
    getPrivateRadarSongs: () => api.getPrivateRadarSongs(),
    getMusicUrl: (id, quality) => api.getMusicUrl(id, quality),
    getLyric: (id) => api.getLyric(id),
    onStatusChanged: (listener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}
