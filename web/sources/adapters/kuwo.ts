// Kuwo ("kw"): search, lyrics, toplists (with the signed board service), recommended sheets,
// sheets and sheet import.
import { LxRuntimeError } from '../failure';
import { aesEcbDecrypt, aesEcbEncrypt, md5Hex } from './crypto';
import { getJson, getText, siteHeaders, type AdapterHttp } from './http';
import { KUWO_FIXED_BOARDS } from './kuwo-boards';
import {
  KUWO_BOARD_APP_ID,
  KUWO_BOARD_KEY_HEX,
  KUWO_HOSTS,
  KUWO_WEB_CLIENT,
  type KuwoHosts,
} from './kuwo-hosts';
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

export const KUWO_TEXTS = {
  boardUndecryptable: '酷我榜单响应解密失败',
  boardFailed: '酷我榜单接口响应异常',
  sheetsFailed: '酷我推荐歌单接口响应异常',
  boardUnavailable: '酷我榜单服务地址未配置，暂时无法打开榜单',
} as const;

const RECOMMENDED_DIGEST = '10000';
const IMPORT_MIN_ROWS = 500;

function stripMusicPrefix(value: unknown): string {
  return textOf(value).replace(/^MUSIC_/, '');
}

function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}

/** "[mm:ss.xx]" of a time in seconds. */
export function kuwoLyricTime(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  const rest = (seconds - minutes * 60).toFixed(2).padStart(5, '0');
  return `[${twoDigits(minutes)}:${rest}]`;
}

export function createKuwoAdapter(http: AdapterHttp, hosts: KuwoHosts = KUWO_HOSTS): PlatformAdapter {
  const headers = siteHeaders(hosts.site);

  function image(value: unknown): string | undefined {
    const text = textOf(value);
    if (text === '') return undefined;
    if (text.startsWith('http')) {
      return text.replace(/^http:/, 'https:').replace(hosts.imageCdnDomain, hosts.imageMainDomain);
    }
    return `${hosts.albumCover}/star/albumcover/${text.replace(/^\/+/, '')}`;
  }

  function musicItem(song: Raw, platform: string): MusicItem {
    const id = stripMusicPrefix(pick(song, 'DC_TARGETID', 'id', 'MUSICRID'));
    const musicrid = textOf(song.MUSICRID);
    return {
      id,
      rid: id,
      songmid: id,
      musicrid,
      MUSICRID: musicrid,
      DC_TARGETID: textOf(pick(song, 'DC_TARGETID', 'id')),
      platform,
      title: plainText(pick(song, 'SONGNAME', 'FSONGNAME', 'NAME', 'name')),
      artist: artistNames(plainText(pick(song, 'ARTIST', 'FARTIST', 'artist'))),
      album: plainText(pick(song, 'ALBUM', 'FALBUM', 'album')),
      artwork: image(pick(song, 'web_albumpic_short', 'albumpic', 'pic', 'albumPic', 'artistPic')),
      duration: durationSeconds(pick(song, 'DURATION', 'duration')),
      raw: song,
    };
  }

  function sheetItem(sheet: Raw, platform: string): SheetItem {
    return {
      id: textOf(pick(sheet, 'sourceid', 'playlistid', 'id')),
      platform,
      title: plainText(pick(sheet, 'name', 'title', 'rankname')),
      artwork: image(pick(sheet, 'pic', 'img', 'img1')),
      description: plainText(pick(sheet, 'desc', 'info', 'intro')),
      worksNum: positiveCount(pick(sheet, 'total', 'songnum', 'songcount')),
      playCount: positiveCount(pick(sheet, 'listencnt', 'playnum', 'play_count')),
      artist: plainText(pick(sheet, 'uname', 'nickname', 'singername')),
      raw: sheet,
    };
  }

  async function search(query: string, pageValue: unknown, platform: string): Promise<Paged<MusicItem>> {
    const page = pageNumber(pageValue);
    const answer = await getJson(http, `${hosts.search}/r.s`, {
      params: {
        client: 'kt',
        all: query,
        pn: page - 1,
        rn: PAGE_SIZE,
        uid: 0,
        ver: 'kwplayer_ar_9.2.2.1',
        vipver: 1,
        show_copyright_off: 1,
        newver: 1,
        ft: 'music',
        cluster: 0,
        strategy: 2012,
        encoding: 'utf8',
        rformat: 'json',
        mobi: 1,
      },
      headers,
    });
    const body = asRecord(answer.data);
    const data = records(body?.abslist).map((song) => musicItem(song, platform));
    const total = numberOf(pick(body, 'TOTAL', 'HIT'));
    return { isEnd: data.length < PAGE_SIZE || (total !== undefined && page * PAGE_SIZE >= total), data };
  }

  async function getLyric(info: Raw): Promise<LyricRecord | null> {
    const answer = await getJson(http, `${hosts.mobileSite}/newh5/singles/songinfoandlrc`, {
      params: { musicId: stripMusicPrefix(pick(info, 'rid', 'songmid', 'DC_TARGETID', 'id')) },
      headers: siteHeaders(`${hosts.mobileSite}/`),
    });
    const lines = records(asRecord(asRecord(answer.data)?.data)?.lrclist).flatMap((line) => {
      const time = numberOf(line.time);
      if (time === undefined || time < 0) return [];
      return [kuwoLyricTime(time) + (lyricText(line.lineLyric) ?? '')];
    });
    return lines.length > 0 ? { rawLrc: lines.join('\n') } : null;
  }

  function fixedBoards(platform: string): Group<SheetItem>[] {
    const data = KUWO_FIXED_BOARDS.map(([id, name]) => sheetItem({ sourceid: String(id), name }, platform));
    return [{ title: '酷我音乐', data }];
  }

  async function getTopLists(platform: string): Promise<Group<SheetItem>[]> {
    let boards: SheetItem[] = [];
    try {
      const answer = await getJson(
        http,
        `${hosts.data}/q.k?op=query&cont=tree&node=2&pn=0&rn=1000&fmt=json&level=2`,
        {
          headers,
        },
      );
      const found: Raw[] = [];
      const walk = (node: Raw) => {
        for (const child of records(node.child)) {
          if (
            textOf(child.source) === '1' &&
            pick(child, 'sourceid') !== undefined &&
            pick(child, 'name') !== undefined
          ) {
            found.push(child);
          }
          walk(child);
        }
      };
      const root = asRecord(answer.data);
      if (root) walk(root);
      boards = found.map((board) => sheetItem(board, platform));
    } catch {
      // The catalogue is often unreachable; the fixed boards stand in.
    }
    return boards.length > 0 ? [{ title: '酷我音乐', data: boards }] : fixedBoards(platform);
  }

  function boardQuery(boardId: string, page: number): string {
    const plain = JSON.stringify({
      uid: '',
      devId: '',
      sFrom: 'kuwo_sdk',
      user_type: 'AP',
      carSource: 'kwplayercar_ar_6.0.1.0_apk_keluze.apk',
      id: boardId,
      pn: page - 1,
      rn: PAGE_SIZE,
    });
    const data = aesEcbEncrypt(plain, KUWO_BOARD_KEY_HEX);
    const time = Date.now();
    const sign = md5Hex(KUWO_BOARD_APP_ID + data + time).toUpperCase();
    return `data=${encodeURIComponent(data)}&time=${time}&appId=${KUWO_BOARD_APP_ID}&sign=${sign}`;
  }

  function decryptBoard(text: string): Raw {
    let cipher = text.trim();
    if (cipher.includes('%')) {
      try {
        cipher = decodeURIComponent(cipher);
      } catch {
        // Left as it came; the decryption below decides.
      }
    }
    const plain = aesEcbDecrypt(cipher, KUWO_BOARD_KEY_HEX) ?? '';
    const start = plain.indexOf('{');
    const end = plain.lastIndexOf('}');
    if (start < 0 || end < start) throw new LxRuntimeError('invalid-response', KUWO_TEXTS.boardUndecryptable);
    try {
      return asRecord(JSON.parse(plain.slice(start, end + 1))) ?? {};
    } catch {
      throw new LxRuntimeError('invalid-response', KUWO_TEXTS.boardUndecryptable);
    }
  }

  async function getTopListDetail(item: Raw, pageValue: unknown, platform: string) {
    const page = pageNumber(pageValue);
    const raw = asRecord(item.raw);
    const boardId = textOf(pick(raw, 'sourceid', 'bangid', 'id') ?? item.id).replace(/^kw__/, '');
    if (boardId === '') return { topListItem: item, musicList: [], isEnd: true };
    if (!hosts.board) throw new LxRuntimeError('invalid-request', KUWO_TEXTS.boardUnavailable);
    const answer = await getText(http, `${hosts.board}/api/bd/bang/bang_info?${boardQuery(boardId, page)}`, {
      headers,
    });
    const body = decryptBoard(textOf(answer.data));
    if (numberOf(body.code) !== 200) throw new LxRuntimeError('invalid-response', KUWO_TEXTS.boardFailed);
    const board = asRecord(body.data) ?? body;
    const musicList = records(board.musiclist).map((song) => musicItem(song, platform));
    const updates: Raw = {};
    if (board.name !== undefined) updates.title = plainText(board.name);
    if (board.pic !== undefined) updates.artwork = image(board.pic);
    if (board.info !== undefined) updates.description = plainText(board.info);
    if (board.total !== undefined) updates.worksNum = positiveCount(board.total);
    const rawUpdates = Object.fromEntries(
      ['name', 'pic', 'info', 'total']
        .filter((key) => board[key] !== undefined)
        .map((key) => [key, board[key]]),
    );
    return {
      topListItem: { ...item, ...updates, raw: { ...(raw ?? {}), ...rawUpdates } },
      musicList,
      isEnd: endOfList(musicList.length, page, board.total),
    };
  }

  async function webApi(path: string, params: Record<string, string | number>): Promise<Raw | null> {
    const answer = await getJson(http, `${hosts.webApi}/api/pc/classify/playlist${path}`, {
      params: { ...params, ...KUWO_WEB_CLIENT },
      headers,
    });
    return asRecord(answer.data);
  }

  async function tagAnswer(path: string): Promise<Raw | null> {
    try {
      const body = await webApi(path, { cmd: 'rcm_keyword_playlist' });
      return numberOf(body?.code) === 200 ? body : null;
    } catch {
      return null;
    }
  }

  function tagsOf(entries: unknown): TagItem[] {
    return records(entries).flatMap((tag) => {
      const digest = textOf(tag.digest);
      const id = textOf(tag.id);
      const name = plainText(tag.name);
      return digest === RECOMMENDED_DIGEST && id !== '' && name !== ''
        ? [{ id: `${id}-${digest}`, platform: '' as const, title: name }]
        : [];
    });
  }

  async function getRecommendSheetTags() {
    const [all, recommended] = await Promise.all([tagAnswer('/getTagList'), tagAnswer('/getRcmTagList')]);
    const data = records(all?.data)
      .map((group) => ({ title: plainText(group.name) || '分类', data: tagsOf(group.data) }))
      .filter((group) => group.data.length > 0);
    const rcmEntries = asList(recommended?.data).flatMap((entry) => {
      const children = asRecord(entry)?.data;
      return Array.isArray(children) ? children : [entry];
    });
    const pinnedFromRcm = tagsOf(rcmEntries).slice(0, 8);
    const pinned = pinnedFromRcm.length > 0 ? pinnedFromRcm : data.flatMap((group) => group.data).slice(0, 8);
    return { pinned, data };
  }

  async function getRecommendSheetsByTag(
    tag: Raw,
    pageValue: unknown,
    platform: string,
  ): Promise<Paged<SheetItem>> {
    const page = pageNumber(pageValue);
    const tagText = textOf(tag?.id);
    const dash = tagText.indexOf('-');
    const id = dash < 0 ? tagText : tagText.slice(0, dash);
    const digest = dash < 0 ? undefined : tagText.slice(dash + 1);
    if (digest !== undefined && digest !== RECOMMENDED_DIGEST) return { data: [], isEnd: true };
    const body =
      id !== '' && id !== 'all'
        ? await webApi('/getTagPlayList', { pn: page, id, rn: PAGE_SIZE })
        : await webApi('/getRcmPlayList', { pn: page, rn: PAGE_SIZE, order: 'hot' });
    if (numberOf(body?.code) !== 200) throw new LxRuntimeError('invalid-response', KUWO_TEXTS.sheetsFailed);
    const list = asRecord(body?.data);
    const data = records(list?.data)
      .filter((sheet) => pick(sheet, 'id') !== undefined && pick(sheet, 'name') !== undefined)
      .map((sheet) => sheetItem(sheet, platform));
    return { isEnd: endOfList(data.length, page, list?.total), data };
  }

  function playlistRequest(pid: string, params: Record<string, string | number>) {
    return getJson(http, `${hosts.playlist}/pl.svc`, {
      params: { op: 'getlistinfo', pid, ...params, encode: 'utf8', keyset: 'pl2012' },
      headers,
    });
  }

  async function getMusicSheetInfo(
    sheet: Raw,
    pageValue: unknown,
    platform: string,
  ): Promise<SheetDetail | null> {
    const page = pageNumber(pageValue);
    const pid = textOf(pick(asRecord(sheet.raw), 'id') ?? sheet.id).replace(/^digest-\d+__/, '');
    const answer = await playlistRequest(pid, {
      pn: page - 1,
      rn: PAGE_SIZE,
      identity: 'kuwo',
      pcmp4: 1,
      vipver: 'MUSIC_9.0.5.0_W1',
      newver: 1,
    });
    const body = asRecord(answer.data);
    if (body?.result !== 'ok') return null;
    const musicList = records(body.musiclist).map((song) => musicItem(song, platform));
    const updates: Raw = {};
    if (body.title !== undefined) updates.title = plainText(body.title);
    if (body.pic !== undefined) updates.artwork = image(body.pic);
    if (body.info !== undefined) updates.description = plainText(body.info);
    if (body.uname !== undefined) updates.artist = plainText(body.uname);
    if (body.total !== undefined) updates.worksNum = positiveCount(body.total);
    return {
      sheetItem: { ...sheet, ...updates },
      musicList,
      isEnd: endOfList(musicList.length, page, body.total),
    };
  }

  async function importMusicSheet(text: string, platform: string): Promise<MusicItem[]> {
    const sheet = parseSheetAddress(await resolveSheetAddress(http, text));
    const pid =
      sheet.param('pid') ??
      sheet.param('playlistId') ??
      sheet.param('id') ??
      pathId(sheet, [/\/playlist\/(\d+)/, /\/playlist_detail\/(\d+)/, /\/play_detail\/(\d+)/]) ??
      sheet.digitsId;
    if (!pid || !/^\d+$/.test(pid)) return [];
    const first = asRecord((await playlistRequest(pid, { pn: 0, rn: 1 })).data);
    const total = numberOf(first?.total) ?? 0;
    const all = asRecord((await playlistRequest(pid, { pn: 0, rn: Math.max(total, IMPORT_MIN_ROWS) })).data);
    return records(all?.musiclist).map((song) => musicItem(song, platform));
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
