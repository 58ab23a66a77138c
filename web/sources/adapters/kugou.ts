// Kugou ("kg"): search, lyrics, toplists, recommended sheets, sheets and sheet import.
import { Buffer } from 'buffer';
import { DESKTOP_USER_AGENT, getJson, getText, siteHeaders, type AdapterHttp } from './http';
import {
  KUGOU_LYRICS,
  KUGOU_MOBILE_CDN_HTTP,
  KUGOU_MOBILE_CDN_HTTPS,
  KUGOU_MOBILE_SEARCH,
  KUGOU_REFERER,
  KUGOU_SITE,
} from './kugou-hosts';
import { parseSheetAddress, pathId, resolveSheetAddress } from './sheet-address';
import {
  PAGE_SIZE,
  UNKNOWN_ARTIST,
  artistNames,
  asList,
  asRecord,
  durationSeconds,
  endOfList,
  lyricText,
  numberOf,
  pageNumber,
  pick,
  plainText,
  positiveCount,
  records,
  textOf,
} from './text';
import type { Group, LyricRecord, MusicItem, Paged, PlatformAdapter, Raw, SheetItem, TagItem } from './types';

const headers = siteHeaders(KUGOU_REFERER);
const userAgentOnly = { 'User-Agent': DESKTOP_USER_AGENT };
const CLIENT = { version: 9108, plat: 0 } as const;
const IMPORT_PAGE = 200;
const IMPORT_MAX_PAGES = 20;

function sized(value: unknown): string | undefined {
  const text = textOf(value);
  return text === '' ? undefined : text.replace(/\{size\}/g, '300');
}

/** "Artist - Title" file names, split at the first separator. */
function splitFilename(value: unknown): { artist: string; title: string } {
  const text = textOf(value);
  const at = text.indexOf(' - ');
  if (at < 0) return { artist: '', title: text.trim() };
  return { artist: text.slice(0, at).trim(), title: text.slice(at + 3).trim() };
}

export function kugouMusicItem(song: Raw, platform: string): MusicItem {
  const file = splitFilename(song.filename);
  const named = pick(song, 'singername', 'author_name');
  // A missing author list must not hide the artist that the file name gives.
  const fromAuthors = Array.isArray(song.authors) ? artistNames(song.authors) : '';
  const artist = (named !== undefined ? plainText(named) : fromAuthors) || file.artist || UNKNOWN_ARTIST;
  return {
    id: textOf(pick(song, 'hash', 'HASH', 'audio_id', 'album_audio_id')),
    hash: textOf(pick(song, 'hash', 'HASH')),
    platform,
    title: plainText(pick(song, 'songname', 'songname_original', 'audio_name')) || file.title,
    artist,
    album: plainText(pick(song, 'album_name', 'albumname', 'remark')),
    artwork: sized(
      pick(asRecord(song.trans_param), 'union_cover') ?? pick(song, 'album_sizable_cover', 'imgurl', 'img'),
    ),
    duration: durationSeconds(pick(song, 'duration', 'timelength')),
    raw: song,
  };
}

export function kugouSheetItem(sheet: Raw, platform: string): SheetItem {
  return {
    id: textOf(pick(sheet, 'specialid', 'rankid', 'id')),
    platform,
    title: plainText(pick(sheet, 'specialname', 'rankname', 'name')),
    artwork: sized(pick(sheet, 'imgurl', 'img_cover', 'bannerurl', 'album_img_9')),
    description: plainText(pick(sheet, 'intro', 'description', 'update_frequency')),
    worksNum: positiveCount(pick(sheet, 'songcount', 'total')),
    playCount: positiveCount(pick(sheet, 'playcount', 'play_times')),
    artist: plainText(pick(sheet, 'nickname', 'singername')),
    raw: sheet,
  };
}

/** The JSON array that starts at `open`, its end found by counting brackets outside strings. */
export function bracketedArray(text: string, open: number): unknown[] | null {
  let depth = 0;
  let inString = false;
  for (let at = open; at < text.length; at += 1) {
    const char = text[at];
    if (inString) {
      if (char === '\\') at += 1;
      else if (char === '"') inString = false;
      continue;
    }
    if (char === '"') inString = true;
    else if (char === '[') depth += 1;
    else if (char === ']') {
      depth -= 1;
      if (depth === 0) {
        try {
          const value: unknown = JSON.parse(text.slice(open, at + 1));
          return Array.isArray(value) ? value : null;
        } catch {
          return null;
        }
      }
    }
  }
  return null;
}

export function createKugouAdapter(http: AdapterHttp): PlatformAdapter {
  function listOf(data: unknown): { entries: Raw[]; total: unknown } {
    const body = asRecord(asRecord(data)?.data);
    return { entries: records(body?.info), total: body?.total };
  }

  async function search(query: string, pageValue: unknown, platform: string): Promise<Paged<MusicItem>> {
    const page = pageNumber(pageValue);
    const answer = await getJson(http, `${KUGOU_MOBILE_SEARCH}/api/v3/search/song`, {
      params: { format: 'json', keyword: query, page, pagesize: PAGE_SIZE, showtype: 1 },
      headers: userAgentOnly,
    });
    const { entries, total } = listOf(answer.data);
    const known = numberOf(total);
    const data = entries.map((song) => kugouMusicItem(song, platform));
    return { isEnd: data.length < PAGE_SIZE || (known !== undefined && page * PAGE_SIZE >= known), data };
  }

  async function getLyric(info: Raw): Promise<LyricRecord | null> {
    const hash = textOf(pick(info, 'hash', 'id'));
    const keyword = [textOf(pick(info, 'name', 'title')), textOf(pick(info, 'singer', 'artist'))]
      .filter((part) => part !== '')
      .join(' ');
    if (hash === '' || keyword === '') return null;
    const seconds = durationSeconds(info.duration);
    const found = await getJson(http, `${KUGOU_LYRICS}/search`, {
      params: {
        ver: 1,
        man: 'yes',
        client: 'pc',
        keyword,
        duration: seconds !== undefined ? seconds * 1000 : undefined,
        hash,
      },
      headers,
    });
    const candidate = asRecord(asList(asRecord(found.data)?.candidates)[0]);
    const id = textOf(candidate?.id);
    const accesskey = textOf(candidate?.accesskey);
    if (id === '' || accesskey === '') return null;
    const download = await getJson(http, `${KUGOU_LYRICS}/download`, {
      params: { ver: 1, client: 'pc', id, accesskey, fmt: 'lrc', charset: 'utf8' },
      headers,
    });
    const content = textOf(asRecord(download.data)?.content);
    const rawLrc = lyricText(Buffer.from(content, 'base64').toString('utf8'));
    return rawLrc ? { rawLrc } : null;
  }

  async function getTopLists(platform: string): Promise<Group<SheetItem>[]> {
    const answer = await getJson(http, `${KUGOU_MOBILE_CDN_HTTP}/api/v3/rank/list`, {
      params: CLIENT,
      headers,
    });
    const data = listOf(answer.data)
      .entries.filter((rank) => pick(rank, 'rankid') !== undefined && pick(rank, 'rankname') !== undefined)
      .map((rank) => kugouSheetItem(rank, platform));
    return data.length > 0 ? [{ title: '酷狗音乐', data }] : [];
  }

  async function getTopListDetail(item: Raw, pageValue: unknown, platform: string) {
    const page = pageNumber(pageValue);
    const answer = await getJson(http, `${KUGOU_MOBILE_CDN_HTTP}/api/v3/rank/song`, {
      params: {
        rankid: textOf(pick(asRecord(item.raw), 'rankid') ?? item.id),
        page,
        pagesize: PAGE_SIZE,
        ...CLIENT,
      },
      headers,
    });
    const { entries, total } = listOf(answer.data);
    const musicList = entries.map((song) => kugouMusicItem(song, platform));
    return { topListItem: item, musicList, isEnd: endOfList(musicList.length, page, total) };
  }

  async function getRecommendSheetTags() {
    const answer = await getJson(http, `${KUGOU_MOBILE_CDN_HTTP}/api/v3/tag/list`, {
      params: CLIENT,
      headers,
    });
    const hot: TagItem[] = [];
    const data: Group<TagItem>[] = listOf(answer.data).entries.map((group) => ({
      title: plainText(group.name),
      data: records(group.children)
        .filter((tag) => plainText(tag.name) !== '')
        .map((tag) => {
          const item: TagItem = {
            id: textOf(pick(tag, 'special_tag_id', 'id')),
            platform: '',
            title: plainText(tag.name),
          };
          if (tag.is_hot === 1 || tag.is_hot === true || tag.is_hot === '1') hot.push(item);
          return item;
        }),
    }));
    const pinned = (hot.length > 0 ? hot : data.flatMap((group) => group.data)).slice(0, 8);
    return { pinned, data };
  }

  async function getRecommendSheetsByTag(
    tag: Raw,
    pageValue: unknown,
    platform: string,
  ): Promise<Paged<SheetItem>> {
    const page = pageNumber(pageValue);
    const answer = await getJson(http, `${KUGOU_MOBILE_SEARCH}/api/v3/search/special`, {
      params: { keyword: plainText(tag?.title) || '热门', page, pagesize: PAGE_SIZE },
      headers,
    });
    const { entries, total } = listOf(answer.data);
    const data = entries.map((sheet) => kugouSheetItem(sheet, platform));
    return { isEnd: endOfList(data.length, page, total), data };
  }

  function specialSongs(specialid: string, page: number, pagesize: number) {
    return getJson(http, `${KUGOU_MOBILE_CDN_HTTPS}/api/v3/special/song`, {
      params: { specialid, page, pagesize, ...CLIENT },
      headers,
    });
  }

  async function getMusicSheetInfo(sheet: Raw, pageValue: unknown, platform: string) {
    const page = pageNumber(pageValue);
    const answer = await specialSongs(
      textOf(pick(asRecord(sheet.raw), 'specialid') ?? sheet.id),
      page,
      PAGE_SIZE,
    );
    const { entries, total } = listOf(answer.data);
    const musicList = entries.map((song) => kugouMusicItem(song, platform));
    return { sheetItem: sheet, musicList, isEnd: endOfList(musicList.length, page, total) };
  }

  async function importCollection(id: string, platform: string): Promise<MusicItem[]> {
    const answer = await getText(http, `${KUGOU_SITE}/yy/special/single/${encodeURIComponent(id)}.html`, {
      headers,
    });
    const page = textOf(answer.data);
    const declaration = /var\s+data\s*=\s*\[/.exec(page);
    if (!declaration) return [];
    const entries = bracketedArray(page, declaration.index + declaration[0].length - 1);
    return entries ? records(entries).map((song) => kugouMusicItem(song, platform)) : [];
  }

  async function importMusicSheet(text: string, platform: string): Promise<MusicItem[]> {
    const resolved = await resolveSheetAddress(http, text);
    const sheet = parseSheetAddress(resolved);
    const collection =
      sheet.param('global_specialid') ??
      sheet.param('global_collection_id') ??
      /collection_[0-9A-Za-z_]+/.exec(resolved)?.[0] ??
      /collection_[0-9A-Za-z_]+/.exec(text)?.[0];
    if (collection) return importCollection(collection, platform);
    const id =
      sheet.param('specialid') ??
      sheet.param('id') ??
      pathId(sheet, [/\/special\/single\/(\d+)\.html/, /\/plist\/list\/(\d+)/, /\/playlist\/(\d+)/]) ??
      sheet.digitsId;
    if (!id || !/^\d+$/.test(id)) return [];
    const items: MusicItem[] = [];
    for (let page = 1; page <= IMPORT_MAX_PAGES; page += 1) {
      const { entries, total } = listOf((await specialSongs(id, page, IMPORT_PAGE)).data);
      if (entries.length === 0) break;
      items.push(...entries.map((song) => kugouMusicItem(song, platform)));
      if (items.length >= (numberOf(total) ?? entries.length)) break;
    }
    return items;
  }

  return {
    search: { music: search, lyric: search },
    getLyric,
    importMusicSheet,
    getTopLists,
    getTopListDetail,
    getRecommendSheetTags,
    getRecommendSheetsByTag,
    getMusicSheetInfo,
  };
}
