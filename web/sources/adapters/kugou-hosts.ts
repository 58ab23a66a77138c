// Kugou hosts by role.
export const KUGOU_SITE = 'https://www.kugou.com';
export const KUGOU_REFERER = 'https://www.kugou.com/';
export const KUGOU_MOBILE_SEARCH = 'http://mobilecdn.kugou.com';
/** Ranks and tags are served over plain http; sheet tracks over https. */
export const KUGOU_MOBILE_CDN_HTTP = 'http://mobilecdn.kugou.com';
export const KUGOU_MOBILE_CDN_HTTPS = 'https://mobilecdn.kugou.com';
export const KUGOU_LYRICS = 'http://lyrics.kugou.com';
