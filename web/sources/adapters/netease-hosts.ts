// NetEase Cloud Music: every request goes to the site host and carries its Referer.
export const NETEASE_SITE = 'https://music.163.com';
export const NETEASE_REFERER = 'https://music.163.com/';
