// QQ Music ("tx"): search, lyrics, toplists, recommended sheets, sheets and sheet import.
import { LxRuntimeError, toLxFailure } from '../failure';
import {
  DESKTOP_USER_AGENT,
  getJson,
  isOkStatus,
  postJson,
  siteHeaders,
  type AdapterHttp,
  type AdapterResponse,
} from './http';
import { QQ_API, QQ_PHOTO_HOST, QQ_REFERER, QQ_UNIFIED_API } from './qq-hosts';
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
import type { Group, MusicItem, Paged, PlatformAdapter, Raw, SheetDetail, SheetItem, TagItem } from './types';

const headers = siteHeaders(QQ_REFERER);
const IMPORT_PAGE = 200;
const IMPORT_TRACK_LIMIT = 100000;

export const QQ_IMPORT_TEXTS = {
  timeout: 'QQ 音乐歌单请求超时，请稍后重试',
  transport: 'QQ 音乐歌单请求失败，请检查网络或稍后重试',
  envelope: 'QQ 音乐歌单接口响应异常，请稍后重试',
  unreadable: 'QQ 音乐歌单不可读取，请确认歌单存在且已公开',
  tooLarge: 'QQ 音乐歌单超出单个歌单的曲目上限',
  incomplete: 'QQ 音乐歌单返回的曲目不完整，请稍后重试',
  badSong: 'QQ 音乐歌单返回的歌曲信息不完整，请稍后重试',
} as const;

export function qqMusicItem(song: Raw, platform: string): MusicItem {
  const album = asRecord(song.album);
  const file = asRecord(song.file);
  const songmid = textOf(pick(song, 'songmid', 'mid'));
  const songId = textOf(pick(song, 'songId', 'songid', 'id'));
  const strMediaMid = textOf(pick(song, 'strMediaMid') ?? pick(file, 'media_mid') ?? pick(song, 'media_mid'));
  const albummid = textOf(song.albummid);
  return {
    id: songmid || songId,
    songmid,
    songId,
    strMediaMid,
    media_mid: textOf(song.media_mid) || strMediaMid,
    platform,
    title: textOf(pick(song, 'songname', 'name')),
    artist: artistNames(song.singer),
    album: textOf(pick(song, 'albumname') ?? album?.name),
    artwork: albummid
      ? `https://${QQ_PHOTO_HOST}/music/photo_new/T002R300x300M000${albummid}.jpg`
      : undefined,
    duration: durationSeconds(song.interval),
    raw: song,
  };
}

export function qqSheetItem(sheet: Raw, platform: string): SheetItem {
  return {
    id: textOf(pick(sheet, 'dissid', 'tid', 'id')),
    platform,
    title: plainText(pick(sheet, 'dissname', 'title', 'topTitle')),
    artwork: textOf(pick(sheet, 'imgurl', 'picUrl', 'logo')) || undefined,
    description: plainText(pick(sheet, 'introduction', 'desc')),
    worksNum: positiveCount(pick(sheet, 'songnum', 'song_count')),
    playCount: positiveCount(pick(sheet, 'listennum', 'listenCount')),
    artist: plainText(pick(asRecord(sheet.creator), 'name') ?? sheet.nickname),
    raw: sheet,
  };
}

function httpStatusFailure(status: number): LxRuntimeError {
  return new LxRuntimeError({ code: 'http-status', status });
}

export function createQqAdapter(http: AdapterHttp): PlatformAdapter {
  async function search(query: string, pageValue: unknown, platform: string): Promise<Paged<MusicItem>> {
    const page = pageNumber(pageValue);
    const answer = await getJson(http, `${QQ_API}/soso/fcgi-bin/client_search_cp`, {
      params: { format: 'json', w: query, p: page, n: PAGE_SIZE },
      headers: { 'User-Agent': DESKTOP_USER_AGENT },
    });
    if (!isOkStatus(answer.status)) throw httpStatusFailure(answer.status);
    const body = asRecord(answer.data);
    const found = asRecord(asRecord(body?.data)?.song);
    if (body?.code !== 0 || !Array.isArray(found?.list)) throw new LxRuntimeError('invalid-response');
    const entries = found.list as unknown[];
    const data = records(entries)
      .map((song) => qqMusicItem(song, platform))
      .filter((item) => item.id !== '');
    const total = numberOf(found.totalnum) ?? 0;
    return { isEnd: entries.length < PAGE_SIZE || page * PAGE_SIZE >= total, data };
  }

  async function getLyric(info: Raw) {
    const answer = await getJson(http, `${QQ_API}/lyric/fcgi-bin/fcg_query_lyric_new.fcg`, {
      params: {
        songmid: textOf(pick(info, 'songmid', 'media_mid', 'strMediaMid', 'id')),
        format: 'json',
        nobase64: 1,
      },
      headers,
    });
    const body = asRecord(answer.data);
    const rawLrc = lyricText(body?.lyric);
    const translation = lyricText(body?.trans);
    if (!rawLrc && !translation) return null;
    return { rawLrc: rawLrc ?? '', ...(translation ? { translation } : {}) };
  }

  async function getTopLists(platform: string): Promise<Group<SheetItem>[]> {
    const answer = await getJson(http, `${QQ_API}/v8/fcg-bin/fcg_myqq_toplist.fcg`, {
      params: { format: 'json' },
      headers,
    });
    const data = records(asRecord(asRecord(answer.data)?.data)?.topList)
      .filter((entry) => pick(entry, 'id') !== undefined && pick(entry, 'topTitle') !== undefined)
      .map((entry) => qqSheetItem(entry, platform));
    return data.length > 0 ? [{ title: 'QQ音乐', data }] : [];
  }

  async function getTopListDetail(item: Raw, pageValue: unknown, platform: string) {
    const page = pageNumber(pageValue);
    const answer = await getJson(http, `${QQ_API}/v8/fcg-bin/fcg_v8_toplist_cp.fcg`, {
      params: {
        format: 'json',
        topid: textOf(pick(asRecord(item.raw), 'id') ?? item.id),
        page: 'detail',
        type: 'top',
        song_begin: (page - 1) * PAGE_SIZE,
        song_num: PAGE_SIZE,
      },
      headers,
    });
    const body = asRecord(answer.data);
    const musicList = records(body?.songlist)
      .map((entry) => asRecord(entry.data) ?? entry)
      .filter((song) => pick(song, 'songmid', 'songid') !== undefined)
      .map((song) => qqMusicItem(song, platform));
    const topinfo = asRecord(body?.topinfo);
    const topListItem: Raw = { ...item };
    if (topinfo?.pic_v12) topListItem.artwork = textOf(topinfo.pic_v12);
    if (topinfo?.info) topListItem.description = plainText(topinfo.info);
    return { topListItem, musicList, isEnd: endOfList(musicList.length, page, body?.total_song_num) };
  }

  async function getRecommendSheetTags() {
    const answer = await getJson(http, `${QQ_API}/splcloud/fcgi-bin/fcg_get_diss_tag_conf.fcg`, {
      params: { format: 'json' },
      headers,
    });
    const data: Group<TagItem>[] = records(asRecord(asRecord(answer.data)?.data)?.categories)
      .map((group) => ({
        title: plainText(group.categoryGroupName),
        data: records(group.items)
          .filter((tag) => pick(tag, 'categoryId') !== undefined && pick(tag, 'categoryName') !== undefined)
          .map((tag): TagItem => ({
            id: textOf(tag.categoryId),
            platform: '',
            title: plainText(tag.categoryName),
          })),
      }))
      .filter((group) => group.data.length > 0);
    return { pinned: data.flatMap((group) => group.data).slice(0, 8), data };
  }

  async function getRecommendSheetsByTag(tag: Raw, pageValue: unknown, platform: string) {
    const page = pageNumber(pageValue);
    const tagId = textOf(tag?.id);
    const sin = (page - 1) * PAGE_SIZE;
    const answer = await getJson(http, `${QQ_API}/splcloud/fcgi-bin/fcg_get_diss_by_tag.fcg`, {
      params: {
        format: 'json',
        categoryId: tagId === '' || tagId === 'all' ? 10000000 : tagId,
        sortId: 5,
        sin,
        ein: sin + PAGE_SIZE - 1,
      },
      headers,
    });
    const body = asRecord(asRecord(answer.data)?.data);
    const data = records(body?.list).map((sheet) => qqSheetItem(sheet, platform));
    const sum = numberOf(body?.sum) ?? 0;
    return { isEnd: data.length < PAGE_SIZE || (sum > 0 && sin + data.length >= sum), data };
  }

  async function getMusicSheetInfo(
    sheet: Raw,
    pageValue: unknown,
    platform: string,
  ): Promise<SheetDetail | null> {
    const page = pageNumber(pageValue);
    const answer = await getJson(http, `${QQ_API}/qzone/fcg-bin/fcg_ucc_getcdinfo_byids_cp.fcg`, {
      params: {
        type: 1,
        json: 1,
        utf8: 1,
        onlysong: 0,
        disstid: textOf(pick(asRecord(sheet.raw), 'dissid') ?? sheet.id),
        format: 'json',
        g_tk: 5381,
        loginUin: 0,
        hostUin: 0,
        inCharset: 'utf8',
        outCharset: 'utf-8',
        notice: 0,
        platform: 'yqq',
        needNewCode: 0,
      },
      headers,
    });
    const cd = asRecord(asList(asRecord(answer.data)?.cdlist)[0]);
    if (!cd) return null;
    const songs = records(cd.songlist);
    const offset = (page - 1) * PAGE_SIZE;
    return {
      sheetItem: { ...sheet, ...qqSheetItem(cd, platform) },
      musicList: songs.slice(offset, offset + PAGE_SIZE).map((song) => qqMusicItem(song, platform)),
      isEnd: offset + PAGE_SIZE >= songs.length,
    };
  }

  async function importPage(disstid: number, songBegin: number): Promise<AdapterResponse> {
    try {
      return await postJson(http, `${QQ_UNIFIED_API}/cgi-bin/musicu.fcg`, {
        body: {
          comm: { ct: 24, cv: 0, uin: '0', format: 'json', platform: 'yqq.json' },
          req: {
            module: 'music.srfDissInfo.aiDissInfo',
            method: 'uniform_get_Dissinfo',
            param: {
              disstid,
              tag: 1,
              userinfo: 1,
              orderlist: 1,
              song_begin: songBegin,
              song_num: IMPORT_PAGE,
              onlysonglist: 0,
            },
          },
        },
        headers: { ...headers, 'Content-Type': 'application/json' },
      });
    } catch (error) {
      const failure = toLxFailure(error, 'network');
      throw new LxRuntimeError(
        failure,
        failure.code === 'timeout' ? QQ_IMPORT_TEXTS.timeout : QQ_IMPORT_TEXTS.transport,
      );
    }
  }

  async function importMusicSheet(text: string, platform: string): Promise<MusicItem[]> {
    const sheet = parseSheetAddress(await resolveSheetAddress(http, text));
    const idText =
      pathId(sheet, [/\/playlist\/(\d+)/]) ??
      sheet.param('disstid') ??
      sheet.param('id') ??
      sheet.param('dirid') ??
      sheet.digitsId;
    if (!idText || !/^\d+$/.test(idText)) return [];
    const disstid = Number(idText);
    if (!Number.isSafeInteger(disstid) || disstid <= 0) return [];

    const envelope = (status?: number) =>
      new LxRuntimeError(
        status ? { code: 'http-status', status } : 'invalid-response',
        QQ_IMPORT_TEXTS.envelope,
      );
    const items: MusicItem[] = [];
    const seen = new Set<string>();
    let fetched = 0;
    for (let songBegin = 0; ; songBegin += IMPORT_PAGE) {
      const answer = await importPage(disstid, songBegin);
      if (!isOkStatus(answer.status)) throw envelope(answer.status);
      const body = asRecord(answer.data);
      const req = asRecord(body?.req);
      const data = asRecord(req?.data);
      if (body?.code !== 0 || req?.code !== 0 || !data) throw envelope();
      if (data.code === -100006 || data.subcode === 4000) {
        throw new LxRuntimeError('invalid-response', QQ_IMPORT_TEXTS.unreadable);
      }
      const total = data.total_song_num;
      const { songlist, hasmore } = data;
      const consistent =
        data.code === 0 &&
        (data.subcode === undefined || data.subcode === 0) &&
        textOf(asRecord(data.dirinfo)?.id) === idText &&
        Array.isArray(songlist) &&
        typeof total === 'number' &&
        Number.isSafeInteger(total) &&
        total >= 0 &&
        (hasmore === 0 || hasmore === 1);
      if (!consistent) throw envelope();
      const songs = songlist as unknown[];
      fetched += songs.length;
      if (Math.max(total, fetched) > IMPORT_TRACK_LIMIT) {
        throw new LxRuntimeError('invalid-response', QQ_IMPORT_TEXTS.tooLarge);
      }
      const complete = hasmore === 1 ? songs.length > 0 && fetched < total : fetched === total;
      if (!complete) throw new LxRuntimeError('invalid-response', QQ_IMPORT_TEXTS.incomplete);
      for (const entry of songs) {
        const song = asRecord(entry);
        const mid = textOf(song?.mid).trim();
        const name = textOf(pick(song, 'name', 'title')).trim();
        if (!song || mid === '' || name === '')
          throw new LxRuntimeError('invalid-response', QQ_IMPORT_TEXTS.badSong);
        if (seen.has(mid)) continue;
        seen.add(mid);
        items.push(importedSong(song, mid, name, platform));
      }
      if (hasmore === 0) return items;
    }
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

function importedSong(song: Raw, mid: string, name: string, platform: string): MusicItem {
  const album = asRecord(song.album);
  const mediaMid = textOf(asRecord(song.file)?.media_mid);
  const shaped: Raw = {
    songmid: mid,
    songid: song.id,
    songname: name,
    singer: song.singer,
    albumname: pick(song, 'albumname') ?? album?.name,
    albummid: pick(song, 'albummid') ?? album?.mid,
    albumid: pick(song, 'albumid') ?? album?.id,
    interval: song.interval,
    strMediaMid: mediaMid,
    media_mid: mediaMid,
  };
  const item = qqMusicItem(shaped, platform);
  return { ...item, name, singer: item.artist, songId: textOf(song.id), albumId: textOf(shaped.albumid) };
}
