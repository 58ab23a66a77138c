// Where the directories and the stream platforms live. The paths and checks that use these are
// fixed; the hosts themselves are this player's configuration.

export const DIRECTORY_DOMAIN = 'radio-browser.info';
export const DIRECTORY_MIRRORS = ['https://de1.api.radio-browser.info', 'https://nl1.api.radio-browser.info'];
export const DIRECTORY_ROUND_ROBIN = 'https://all.api.radio-browser.info';

export const BROADCAST_API = 'https://music.163.com/api/voice/broadcast/channel';

export const PLATFORM_HLS_HOST = 'lhttp.qingting.fm';
export const PLATFORM_MP3_HOSTS = ['ls.qingting.fm', 'lhttp.qtfm.cn'] as const;
export const PLATFORM_STREAM_DOMAINS = ['qingting.fm', 'qtfm.cn'];

export const BROADCASTER_PLAYLISTS = {
  cnrNews: 'https://ngcdn001.cnr.cn/live/zgzs/index.m3u8',
  cnrMusic: 'https://ngcdn003.cnr.cn/live/yyzs/index.m3u8',
  cnrEconomy: 'https://ngcdn002.cnr.cn/live/jjzs/index.m3u8',
  criNews: 'https://sk.cri.cn/905.m3u8',
  gdMusicRelay: 'https://ngcdn016.cnr.cn/live/gdyyzs/index.m3u8',
};
