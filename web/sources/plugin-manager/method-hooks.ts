// What every plugin method looks like to its callers, whichever source answers: arguments stripped
// of the UI's private keys, results normalised to the delegate's platform, and the answer a
// delegate gives for a method it does not implement.
import type { MediaSourceResult } from './types';

type Item = Record<string, unknown>;

export interface MethodHook {
  before?(args: unknown[]): unknown[];
  after?(result: unknown, platform: string, args: unknown[]): unknown;
  fallback?(args: unknown[], platform: string): unknown;
}

function isRecord(value: unknown): value is Item {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A shallow copy without the keys that begin with "$". */
export function stripItem<T>(item: T): T {
  if (!isRecord(item)) return item;
  const copy: Item = {};
  for (const [key, value] of Object.entries(item)) if (!key.startsWith('$')) copy[key] = value;
  return copy as T;
}

/** Marks an item as the delegate's own: its platform, a text id and no "$" keys. */
export function normalizeItem(item: unknown, platform: string): Item | null {
  if (!isRecord(item)) return null;
  item.platform = platform;
  if (item.id !== undefined && item.id !== null) item.id = String(item.id);
  for (const key of Object.keys(item)) if (key.startsWith('$')) delete item[key];
  return item;
}

export function normalizeList(list: unknown, platform: string): Item[] {
  if (!Array.isArray(list)) return [];
  const items: Item[] = [];
  for (const entry of list) {
    const item = normalizeItem(entry, platform);
    if (item) items.push(item);
  }
  return items;
}

function stripFirst(args: unknown[]): unknown[] {
  return [stripItem(args[0]), ...args.slice(1)];
}

function searchResult(result: unknown, platform: string): { isEnd: boolean; data: Item[] } {
  if (!isRecord(result)) return { isEnd: true, data: [] };
  return { isEnd: result.isEnd !== false, data: normalizeList(result.data, platform) };
}

const emptyPage = () => ({ isEnd: true, data: [] });

function qualityUrl(item: unknown, quality: unknown): string | undefined {
  if (!isRecord(item)) return undefined;
  const qualities = item.qualities;
  if (isRecord(qualities) && typeof quality === 'string') {
    const entry = qualities[quality];
    if (isRecord(entry) && typeof entry.url === 'string' && entry.url) return entry.url;
  }
  return undefined;
}

function mediaSourceAfter(result: unknown, _platform: string, args: unknown[]): MediaSourceResult | null {
  const answer = isRecord(result) ? result : {};
  const url = typeof answer.url === 'string' && answer.url ? answer.url : qualityUrl(args[0], args[1]);
  if (!url) return null;
  const headers = isRecord(answer.headers) ? (answer.headers as Record<string, string>) : undefined;
  // The worker already lifts a user agent out of the script's answer; keep what it found.
  const userAgent =
    headers?.['user-agent'] ?? (typeof answer.userAgent === 'string' ? answer.userAgent : undefined);
  const quality = typeof answer.quality === 'string' && answer.quality ? answer.quality : args[1];
  return { ...answer, url, headers, userAgent, quality: quality as string | undefined };
}

function mediaSourceFallback(args: unknown[]): MediaSourceResult | null {
  const [item, quality] = args;
  const url = qualityUrl(item, quality) ?? (isRecord(item) && typeof item.url === 'string' ? item.url : '');
  return url ? { url, quality: quality as string | undefined } : null;
}

function collectionAfter(field: 'albumItem' | 'sheetItem', setsAlbum: boolean) {
  return (result: unknown, platform: string, args: unknown[]) => {
    if (!isRecord(result)) throw new Error('Empty response');
    const given = isRecord(args[0]) ? args[0] : {};
    const musicList = normalizeList(result.musicList, platform);
    if (setsAlbum) for (const item of musicList) item.album = given.title;
    const isEnd = result.isEnd !== false;
    const page = typeof args[1] === 'number' ? args[1] : 1;
    if (page > 1) return { isEnd, musicList };
    const own = isRecord(result[field]) ? (result[field] as Item) : {};
    return { [field]: { ...given, ...own }, isEnd, musicList };
  };
}

export const methodHooks: Record<string, MethodHook> = {
  search: { after: searchResult, fallback: emptyPage },
  getMediaSource: { before: stripFirst, after: mediaSourceAfter, fallback: mediaSourceFallback },
  getMusicInfo: {
    before: stripFirst,
    after: (result, platform) => normalizeItem(result, platform),
    fallback: () => null,
  },
  getLyric: {
    before: stripFirst,
    after: (result) => {
      if (!isRecord(result)) return null;
      return { lrc: result.lrc, rawLrc: result.rawLrc, translation: result.translation };
    },
    fallback: () => null,
  },
  getAlbumInfo: {
    before: stripFirst,
    after: collectionAfter('albumItem', true),
    fallback: ([album]) => {
      const given = isRecord(album) ? album : {};
      const platform = typeof given.platform === 'string' ? given.platform : '';
      return { isEnd: true, albumItem: album, musicList: normalizeList(given.musicList, platform) };
    },
  },
  getMusicSheetInfo: {
    before: stripFirst,
    after: collectionAfter('sheetItem', false),
    fallback: ([sheet]) => ({
      sheetItem: sheet,
      musicList: isRecord(sheet) && Array.isArray(sheet.musicList) ? sheet.musicList : [],
      isEnd: true,
    }),
  },
  getArtistWorks: { before: stripFirst, after: searchResult, fallback: emptyPage },
  importMusicSheet: { after: (result, platform) => normalizeList(result, platform), fallback: () => [] },
  importMusicItem: { after: (result, platform) => normalizeItem(result, platform), fallback: () => null },
  getTopLists: { after: (result) => (Array.isArray(result) ? result : []), fallback: () => [] },
  getTopListDetail: {
    after: (result, platform) => {
      if (!isRecord(result)) return { isEnd: true, musicList: [] };
      return {
        ...result,
        musicList: normalizeList(result.musicList, platform),
        isEnd: result.isEnd !== false,
      };
    },
    fallback: ([topList]) => ({ isEnd: true, topListItem: topList, musicList: [] }),
  },
  getRecommendSheetTags: { after: (result) => result ?? { data: [] }, fallback: () => ({ data: [] }) },
  getRecommendSheetsByTag: { after: searchResult, fallback: emptyPage },
  getMusicComments: {
    before: stripFirst,
    after: (result) => result ?? { isEnd: true, data: [] },
    fallback: emptyPage,
  },
};

/** The player's quality keys and the qualities LX sources announce. */
export const QUALITY_TO_LX: Readonly<Record<string, string>> = {
  low: '128k',
  standard: '320k',
  high: 'flac',
  super: 'flac24bit',
};
