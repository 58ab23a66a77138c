// QQ Music hosts by role.
/** Search, lyrics, toplists, tags and sheets. */
export const QQ_API = 'https://c.y.qq.com';
/** The unified request endpoint that pages sheets for import. */
export const QQ_UNIFIED_API = 'https://u.y.qq.com';
/** Album covers. */
export const QQ_PHOTO_HOST = 'y.gtimg.cn';
export const QQ_REFERER = 'https://y.qq.com/';
