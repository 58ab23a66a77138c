// The music item as a source script's request handler expects it, and the answer it gives back.

export type LxQuality = '128k' | '320k' | 'flac' | 'flac24bit';

export const LX_QUALITIES: readonly LxQuality[] = ['128k', '320k', 'flac', 'flac24bit'];

const QUALITY_OF_KEY: Record<string, LxQuality> = {
  low: '128k',
  standard: '320k',
  high: 'flac',
  super: 'flac24bit',
};

export function toLxQuality(key: unknown): LxQuality {
  return (typeof key === 'string' && QUALITY_OF_KEY[key]) || '320k';
}

type Loose = Record<string, unknown>;

function asObject(value: unknown): Loose | undefined {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Loose) : undefined;
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '';
}

function firstPresent(...values: unknown[]): unknown {
  return values.find(present);
}

const KEY_FIELDS = ['id', 'songId', 'songmid', 'hash', 'rid', 'DC_TARGETID', 'contentId', 'copyrightId'];

export function toLxMusicInfo(item: unknown, sourceKey: string): Loose {
  const own = asObject(item) ?? {};
  const raw = asObject(own.raw) ?? asObject(own.musicInfo) ?? {};
  const info: Loose = { ...raw, ...own };
  const keyValue = firstPresent(...KEY_FIELDS.map((field) => info[field]));
  const meta = asObject(info.meta) ?? {};
  if (sourceKey === 'kg') {
    if (!present(info.hash)) info.hash = keyValue;
  } else if (sourceKey === 'tx') {
    if (!present(info.songmid))
      info.songmid = firstPresent(info.mid, meta.musicId, meta.songId, info.id, info.songId);
    if (!present(info.strMediaMid)) {
      info.strMediaMid = firstPresent(asObject(info.file)?.media_mid, info.media_mid, meta.strMediaMid);
    }
  } else if (!present(info.songmid)) {
    info.songmid = keyValue;
  }
  info.source = sourceKey;
  info.name = typeof own.name === 'string' ? own.name : own.title;
  info.singer = typeof own.singer === 'string' ? own.singer : own.artist;
  const album = asObject(own.album);
  info.albumName =
    typeof own.albumName === 'string' ? own.albumName : album && 'name' in album ? album.name : own.album;
  if (!present(info.typeUrl)) info.typeUrl = {};
  return info;
}

export interface HandlerAnswer {
  url: string;
  headers?: unknown;
  userAgent?: unknown;
}

function headerValue(headers: unknown, name: string): unknown {
  const bag = asObject(headers);
  if (!bag) return undefined;
  const key = Object.keys(bag).find((candidate) => candidate.toLowerCase() === name);
  return key === undefined ? undefined : bag[key];
}

/** A handler's answer as an address with its headers; null when it gives no address. */
export function normalizeHandlerResult(value: unknown): HandlerAnswer | null {
  if (typeof value === 'string') return value === '' ? null : { url: value };
  const answer = asObject(value);
  if (!answer) return null;
  const url = firstPresent(answer.url, answer.musicUrl, answer.location);
  if (url === undefined) return null;
  return {
    url: url as string,
    headers: answer.headers,
    userAgent: answer.userAgent ?? headerValue(answer.headers, 'user-agent'),
  };
}

export function isPlayableUrl(value: unknown): value is string {
  if (typeof value !== 'string' || !/^https?:\/\//i.test(value)) return false;
  try {
    new URL(value);
    return true;
  } catch {
    return false;
  }
}

// A community endpoint that moved its QQ resolver to a new path and to https only.
const MOVED_TX_HOST = 'lxmusicapi.onrender.com';

export function rewriteSourceUrl(url: string, sourceKey: string): string {
  if (sourceKey !== 'tx') return url;
  try {
    const parsed = new URL(url);
    if (parsed.hostname !== MOVED_TX_HOST || parsed.port || parsed.username || parsed.password) return url;
    if (parsed.pathname !== '/kgqq/qq.php') return url;
    parsed.protocol = 'https:';
    parsed.pathname = '/kgqq1/qq.php';
    return parsed.toString();
  } catch {
    return url;
  }
}
