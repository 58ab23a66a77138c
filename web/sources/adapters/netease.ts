// NetEase Cloud Music ("wy"): search of every kind, details, lyrics, toplists, sheets, albums and
// artists, all through the site host's public API without an account.
import { getJson, postJson, siteHeaders, type AdapterHttp } from './http';
import { NETEASE_REFERER, NETEASE_SITE } from './netease-hosts';
import { parseSheetAddress, pathId, resolveSheetAddress } from './sheet-address';
import {
  PAGE_SIZE,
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
import type {
  AlbumDetail,
  AlbumItem,
  ArtistItem,
  Group,
  LyricRecord,
  MusicItem,
  Paged,
  PlatformAdapter,
  Raw,
  SheetDetail,
  SheetItem,
  TagItem,
} from './types';

const DETAIL_CHUNK = 500;
const headers = siteHeaders(NETEASE_REFERER);

export function neteaseMusicItem(song: Raw, platform: string, raw: Raw = song): MusicItem {
  const album = asRecord(pick(song, 'album', 'al'));
  const id = textOf(song.id);
  return {
    id,
    songId: id,
    songmid: id,
    platform,
    title: textOf(song.name),
    artist: artistNames(pick(song, 'artists', 'ar')),
    album: textOf(album?.name),
    artwork: textOf(pick(album, 'picUrl', 'blurPicUrl')) || undefined,
    duration: durationSeconds(pick(song, 'duration', 'dt')),
    raw,
  };
}

export function neteaseSheetItem(sheet: Raw, platform: string): SheetItem {
  const creator = asRecord(pick(sheet, 'creator', 'user'));
  const createAt = numberOf(sheet.createTime);
  return {
    id: textOf(pick(sheet, 'id', 'playlistId')),
    platform,
    title: plainText(pick(sheet, 'name', 'title')),
    artwork: textOf(pick(sheet, 'coverImgUrl', 'picUrl', 'coverUrl')) || undefined,
    description: plainText(pick(sheet, 'description', 'copywriter', 'updateFrequency')),
    worksNum: positiveCount(pick(sheet, 'trackCount', 'trackNumber', 'songCount')),
    playCount: positiveCount(pick(sheet, 'playCount', 'subscribedCount')),
    artist: plainText(pick(creator, 'nickname', 'name')),
    ...(createAt !== undefined ? { createAt } : {}),
    raw: sheet,
  };
}

export function neteaseAlbumItem(album: Raw, platform: string): AlbumItem {
  const artists = asList(album.artists);
  const published = numberOf(pick(album, 'publishTime', 'publish_time'));
  return {
    id: textOf(album.id),
    platform,
    title: plainText(album.name),
    artwork: textOf(pick(album, 'picUrl', 'blurPicUrl')) || undefined,
    description: plainText(pick(album, 'description', 'briefDesc')),
    worksNum: positiveCount(pick(album, 'size', 'songCount')),
    artist: artistNames(artists.length > 0 ? artists : album.artist ? [album.artist] : undefined),
    ...(published !== undefined
      ? { date: String(new Date(published).getFullYear()), createAt: published }
      : {}),
    raw: album,
  };
}

export function neteaseArtistItem(artist: Raw, platform: string): ArtistItem {
  return {
    id: textOf(artist.id),
    platform,
    name: plainText(artist.name),
    avatar: textOf(pick(artist, 'img1v1Url', 'picUrl')),
    fans: numberOf(pick(artist, 'fansSize', 'fansCount')),
    description: plainText(pick(artist, 'briefDesc', 'description')),
  };
}

function offsetOf(page: number): number {
  return (page - 1) * PAGE_SIZE;
}

const SEARCH_KINDS = {
  music: { type: '1', list: 'songs', count: 'songCount' },
  lyric: { type: '1', list: 'songs', count: 'songCount' },
  album: { type: '10', list: 'albums', count: 'albumCount' },
  artist: { type: '100', list: 'artists', count: 'artistCount' },
  sheet: { type: '1000', list: 'playlists', count: 'playlistCount' },
} as const;

type SearchKind = keyof typeof SEARCH_KINDS;

export function createNeteaseAdapter(http: AdapterHttp): PlatformAdapter {
  /** Song details by id text; the search and sheet pages work without them, so failures give none. */
  async function songDetails(ids: unknown[]): Promise<Map<string, Raw>> {
    const numeric = ids.map((id) => numberOf(id)).filter((id): id is number => id !== undefined && id > 0);
    const found = new Map<string, Raw>();
    if (numeric.length === 0) return found;
    try {
      const answer = await getJson(http, `${NETEASE_SITE}/api/song/detail/`, {
        params: { ids: JSON.stringify(numeric) },
        headers,
      });
      for (const song of records(asRecord(answer.data)?.songs)) found.set(textOf(song.id), song);
    } catch {
      // Detail enrichment is optional.
    }
    return found;
  }

  function withSearchFallbacks(entry: Raw, detail: Raw, platform: string): MusicItem {
    const item = neteaseMusicItem(detail, platform, { ...entry, detail });
    const fromEntry = neteaseMusicItem(entry, platform);
    return {
      ...item,
      album: item.album || fromEntry.album,
      artwork: item.artwork ?? fromEntry.artwork,
      duration: item.duration ?? fromEntry.duration,
    };
  }

  async function search(
    kind: SearchKind,
    query: string,
    pageValue: unknown,
    platform: string,
  ): Promise<Paged<unknown>> {
    const page = pageNumber(pageValue);
    const { type, list, count } = SEARCH_KINDS[kind];
    const answer = await postJson(http, `${NETEASE_SITE}/api/search/get/web`, {
      form: { s: query, type, offset: offsetOf(page), limit: PAGE_SIZE },
      headers,
    });
    const result = asRecord(asRecord(answer.data)?.result);
    const entries = records(result?.[list]);
    const total = numberOf(result?.[count]);
    const isEnd = entries.length < PAGE_SIZE || (total !== undefined && page * PAGE_SIZE >= total);
    if (kind === 'album') return { isEnd, data: entries.map((entry) => neteaseAlbumItem(entry, platform)) };
    if (kind === 'artist') return { isEnd, data: entries.map((entry) => neteaseArtistItem(entry, platform)) };
    if (kind === 'sheet') return { isEnd, data: entries.map((entry) => neteaseSheetItem(entry, platform)) };
    const details = await songDetails(entries.map((entry) => entry.id));
    const data = entries.map((entry) => {
      const detail = details.get(textOf(entry.id));
      return detail ? withSearchFallbacks(entry, detail, platform) : neteaseMusicItem(entry, platform);
    });
    return { isEnd, data };
  }

  async function getMusicInfo(info: Raw, platform: string): Promise<MusicItem | null> {
    const id = pick(info, 'songmid', 'songId', 'id');
    const song = (await songDetails([id])).get(textOf(id));
    return song ? neteaseMusicItem(song, platform) : null;
  }

  async function getLyric(info: Raw): Promise<LyricRecord | null> {
    const answer = await getJson(http, `${NETEASE_SITE}/api/song/lyric`, {
      params: { id: textOf(pick(info, 'songmid', 'songId', 'id')), lv: 1, kv: 1, tv: -1 },
      headers,
    });
    const body = asRecord(answer.data);
    const rawLrc = lyricText(asRecord(body?.lrc)?.lyric);
    const translation = lyricText(asRecord(body?.tlyric)?.lyric);
    if (!rawLrc && !translation) return null;
    return { rawLrc: rawLrc ?? '', ...(translation ? { translation } : {}) };
  }

  async function getTopLists(platform: string): Promise<Group<SheetItem>[]> {
    const answer = await getJson(http, `${NETEASE_SITE}/api/toplist/detail`, { headers });
    const data = records(asRecord(answer.data)?.list)
      .filter((entry) => pick(entry, 'id') !== undefined && pick(entry, 'name') !== undefined)
      .map((entry) => neteaseSheetItem(entry, platform));
    return data.length > 0 ? [{ title: '网易云音乐', data }] : [];
  }

  async function playlistOf(id: string): Promise<Raw | null> {
    const answer = await getJson(http, `${NETEASE_SITE}/api/v6/playlist/detail`, {
      params: { id, n: PAGE_SIZE, s: 0 },
      headers,
    });
    return asRecord(asRecord(answer.data)?.playlist);
  }

  function trackIdsOf(playlist: Raw): unknown[] {
    return asList(playlist.trackIds).map((entry) => asRecord(entry)?.id ?? entry);
  }

  async function getMusicSheetInfo(
    sheet: Raw,
    pageValue: unknown,
    platform: string,
  ): Promise<SheetDetail | null> {
    const page = pageNumber(pageValue);
    const id = textOf(pick(asRecord(sheet.raw), 'id') ?? sheet.id);
    const playlist = await playlistOf(id);
    if (!playlist) return null;
    const offset = offsetOf(page);
    const trackIds = trackIdsOf(playlist);
    const tracks = records(playlist.tracks);
    let musicList: MusicItem[];
    if (trackIds.length > 0) {
      const pageIds = trackIds.slice(offset, offset + PAGE_SIZE);
      const details = await songDetails(pageIds);
      musicList = pageIds.flatMap((songId) => {
        const song = details.get(textOf(songId));
        return song ? [neteaseMusicItem(song, platform)] : [];
      });
      if (musicList.length === 0 && page === 1) {
        musicList = tracks.slice(0, PAGE_SIZE).map((song) => neteaseMusicItem(song, platform));
      }
    } else {
      musicList = tracks.slice(offset, offset + PAGE_SIZE).map((song) => neteaseMusicItem(song, platform));
    }
    const total = numberOf(playlist.trackCount) ?? trackIds.length;
    return {
      sheetItem: { ...sheet, ...neteaseSheetItem(playlist, platform) },
      musicList,
      isEnd: musicList.length < PAGE_SIZE || (total > 0 && offset + PAGE_SIZE >= total),
    };
  }

  async function getRecommendSheetTags(): Promise<{ pinned: TagItem[]; data: Group<TagItem>[] }> {
    const answer = await getJson(http, `${NETEASE_SITE}/api/playlist/hottags`, { headers });
    const tags: TagItem[] = records(asRecord(answer.data)?.tags)
      .map((tag) => plainText(tag.name))
      .filter((name) => name !== '')
      .map((name) => ({ id: name, platform: '', title: name }));
    return { pinned: tags.slice(0, 8), data: tags.length > 0 ? [{ title: '热门分类', data: tags }] : [] };
  }

  async function getRecommendSheetsByTag(
    tag: Raw,
    pageValue: unknown,
    platform: string,
  ): Promise<Paged<SheetItem>> {
    const page = pageNumber(pageValue);
    const answer = await getJson(http, `${NETEASE_SITE}/api/playlist/list`, {
      params: {
        cat: plainText(tag?.title) || textOf(tag?.id) || '全部',
        order: 'hot',
        offset: offsetOf(page),
        limit: PAGE_SIZE,
        total: page === 1,
      },
      headers,
    });
    const body = asRecord(answer.data);
    const data = records(body?.playlists).map((sheet) => neteaseSheetItem(sheet, platform));
    return { isEnd: body?.more === false || endOfList(data.length, page, body?.total), data };
  }

  async function getAlbumInfo(album: Raw, pageValue: unknown, platform: string): Promise<AlbumDetail | null> {
    if (pageNumber(pageValue) > 1) return { albumItem: album, musicList: [], isEnd: true };
    const id = textOf(album.id);
    if (!id) return null;
    const answer = await getJson(http, `${NETEASE_SITE}/api/v1/album/${encodeURIComponent(id)}`, { headers });
    const body = asRecord(answer.data);
    const found = asRecord(body?.album) ?? asRecord(album.raw) ?? album;
    const songs = records(body?.songs ?? found.songs).filter((song) => pick(song, 'id') !== undefined);
    return {
      albumItem: neteaseAlbumItem(found, platform),
      musicList: songs.map((song) => neteaseMusicItem(song, platform)),
      isEnd: true,
    };
  }

  async function getArtistWorks(
    artist: Raw,
    pageValue: unknown,
    type: unknown,
    platform: string,
  ): Promise<Paged<unknown>> {
    const id = textOf(artist.id);
    if (!id) return { isEnd: true, data: [] };
    const page = pageNumber(pageValue);
    if (type === 'album') {
      const answer = await getJson(http, `${NETEASE_SITE}/api/artist/albums/${encodeURIComponent(id)}`, {
        params: { offset: offsetOf(page), limit: PAGE_SIZE },
        headers,
      });
      const body = asRecord(answer.data);
      const data = records(body?.hotAlbums).map((album) => neteaseAlbumItem(album, platform));
      return { isEnd: body?.more === false || data.length < PAGE_SIZE, data };
    }
    const answer = await getJson(http, `${NETEASE_SITE}/api/v1/artist/songs`, {
      params: { id, order: 'hot', offset: offsetOf(page), limit: PAGE_SIZE },
      headers,
    });
    const body = asRecord(answer.data);
    const data = records(body?.songs).map((song) => neteaseMusicItem(song, platform));
    return { isEnd: body?.more === false || endOfList(data.length, page, body?.total), data };
  }

  async function importMusicSheet(text: string, platform: string): Promise<MusicItem[]> {
    const sheet = parseSheetAddress(await resolveSheetAddress(http, text));
    const id =
      sheet.param('id') ??
      sheet.param('playlistId') ??
      pathId(sheet, [/\/playlist\/(\d+)/, /\/playlist\/detail\/(\d+)/]) ??
      sheet.digitsId;
    if (!id || !/^\d+$/.test(id)) return [];
    const playlist = await playlistOf(id);
    if (!playlist) return [];
    const trackIds = trackIdsOf(playlist);
    if (trackIds.length === 0) {
      return records(playlist.tracks)
        .slice(0, PAGE_SIZE)
        .map((song) => neteaseMusicItem(song, platform));
    }
    const items: MusicItem[] = [];
    for (let start = 0; start < trackIds.length; start += DETAIL_CHUNK) {
      const chunk = trackIds.slice(start, start + DETAIL_CHUNK);
      const details = await songDetails(chunk);
      for (const songId of chunk) {
        const song = details.get(textOf(songId));
        if (song) items.push(neteaseMusicItem(song, platform));
      }
    }
    return items;
  }

  const searcher = (kind: SearchKind) => (query: string, page: unknown, platform: string) =>
    search(kind, query, page, platform);

  return {
    search: {
      music: searcher('music'),
      album: searcher('album'),
      artist: searcher('artist'),
      sheet: searcher('sheet'),
      lyric: searcher('lyric'),
    },
    getLyric,
    getMusicInfo,
    importMusicSheet,
    getAlbumInfo,
    getArtistWorks,
    getTopLists,
    getTopListDetail: async (item, page, platform) => {
      const detail = await getMusicSheetInfo(item, page, platform);
      return {
        topListItem: detail?.sheetItem ?? item,
        musicList: detail?.musicList ?? [],
        isEnd: detail?.isEnd ?? true,
      };
    },
    getRecommendSheetTags,
    getRecommendSheetsByTag,
    getMusicSheetInfo,
  };
}
