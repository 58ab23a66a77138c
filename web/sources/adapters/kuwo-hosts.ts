// Kuwo hosts by role, and the fixed client parameters its services expect from a player.

export interface KuwoHosts {
  site: string;
  search: string;
  mobileSite: string;
  /** The toplist catalogue. */
  data: string;
  /** The encrypted board service; its public address is not known to us, so boards cannot open. */
  board: string | null;
  /** Tag and recommended-sheet service. */
  webApi: string;
  playlist: string;
  /** Image hosts: addresses on the CDN domain move to the main one; bare paths are album covers. */
  imageCdnDomain: string;
  imageMainDomain: string;
  albumCover: string;
}

export const KUWO_HOSTS: KuwoHosts = {
  site: 'https://www.kuwo.cn/',
  search: 'http://search.kuwo.cn',
  mobileSite: 'https://m.kuwo.cn',
  data: 'http://qukudata.kuwo.cn',
  board: null,
  webApi: 'https://wapi.kuwo.cn',
  playlist: 'http://nplserver.kuwo.cn',
  imageCdnDomain: 'img1.kwcdn.kuwo.cn',
  imageMainDomain: 'img1.kuwo.cn',
  albumCover: 'https://img4.kuwo.cn',
};

/** The client identity of the board service's signed requests. */
export const KUWO_BOARD_APP_ID = 'k3vqtz8mbnfa';
export const KUWO_BOARD_KEY_HEX = 'b41c96e20ad83f5c7e19046ba2d57c38';

/** What the desktop client sends to the tag and recommended-sheet service. */
export const KUWO_WEB_CLIENT = {
  user: 0,
  prod: 'kwplayer_pc_9.0.5.0',
  vipver: '9.0.5.0',
  source: 'kwplayer_pc_9.0.5.0',
  loginUid: 0,
  loginSid: 0,
  appUid: 76039576,
} as const;
