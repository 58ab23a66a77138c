// Migu ("mg"): search, lyrics and the built-in address resolver.
import { MOBILE_USER_AGENT, getJson, getText, withQuery, type AdapterHttp } from './http';
import { MIGU_HOSTS, type MiguHosts } from './migu-hosts';
import {
  PAGE_SIZE,
  artistNames,
  asList,
  asRecord,
  lyricText,
  numberOf,
  pageNumber,
  pick,
  records,
  textOf,
} from './text';
import type { LyricRecord, MusicItem, Paged, PlatformAdapter, Raw, ResolvedSource } from './types';

const SEARCH_SWITCH = JSON.stringify({
  song: 1,
  album: 0,
  singer: 0,
  tagSong: 0,
  mvSong: 0,
  songlist: 0,
  bestShow: 1,
});

// Asked with the player's quality key or its LX quality, whichever the caller holds.
const TONE_FLAGS: Record<string, string> = {
  low: 'LQ',
  '128k': 'LQ',
  high: 'HQ',
  flac: 'HQ',
  super: 'SQ',
  flac24bit: 'SQ',
};

function artworkOf(song: Raw): string | undefined {
  const images = records(song.imgItems);
  const chosen =
    images.find((image) => image.imgSizeType === '02') ??
    images.find((image) => image.imgSizeType === '01') ??
    images[0];
  return textOf(chosen?.img) || undefined;
}

export function miguMusicItem(song: Raw, platform: string): MusicItem {
  const id = textOf(pick(song, 'copyrightId', 'contentId', 'id'));
  return {
    id,
    songmid: id,
    songId: textOf(song.id),
    contentId: song.contentId,
    copyrightId: song.copyrightId,
    platform,
    title: textOf(song.name),
    artist: artistNames(song.singers),
    album: textOf(asRecord(asList(song.albums)[0])?.name),
    artwork: artworkOf(song),
    lrc: textOf(song.lyricUrl) || undefined,
    raw: song,
  };
}

export function createMiguAdapter(http: AdapterHttp, hosts: MiguHosts = MIGU_HOSTS): PlatformAdapter {
  const headers = { Referer: hosts.referer, 'User-Agent': MOBILE_USER_AGENT };

  async function search(query: string, pageValue: unknown, platform: string): Promise<Paged<MusicItem>> {
    const page = pageNumber(pageValue);
    const answer = await getJson(http, `${hosts.app}/MIGUM2.0/v1.0/content/search_all.do`, {
      params: { text: query, pageNo: page, pageSize: PAGE_SIZE, searchSwitch: SEARCH_SWITCH },
      headers,
    });
    const found = asRecord(asRecord(answer.data)?.songResultData);
    const data = records(found?.result).map((song) => miguMusicItem(song, platform));
    const total = numberOf(found?.totalCount);
    return { isEnd: data.length < PAGE_SIZE || (total !== undefined && page * PAGE_SIZE >= total), data };
  }

  async function getLyric(info: Raw): Promise<LyricRecord | null> {
    const address = textOf(pick(info, 'lrc', 'lyricUrl'));
    if (address === '') return null;
    const answer = await getText(http, address, { headers });
    const rawLrc = lyricText(answer.data);
    return rawLrc ? { rawLrc, lrc: address } : null;
  }

  async function resolveMediaSource(
    _key: string,
    info: Raw,
    quality: string,
  ): Promise<ResolvedSource | null> {
    const idText = textOf(info.id);
    const contentId = textOf(info.contentId) || (/^\w{18}$/.test(idText) ? idText : '');
    if (contentId === '' || !hosts.listenUserId) return null;
    const answer = await http({
      method: 'GET',
      url: withQuery(`${hosts.play}/MIGUM2.0/v1.0/content/sub/listenSong.do`, {
        contentId,
        copyrightId: textOf(info.copyrightId) || '0',
        resourceType: textOf(info.resourceType) || '2',
        toneFlag: TONE_FLAGS[quality] ?? 'PQ',
        netType: '00',
        userId: hosts.listenUserId,
        ua: 'Android_migu',
        version: '5.1',
        channel: '0',
      }),
      headers,
      timeout: 15000,
      responseType: 'text',
      // The audio address is the redirect target; following it would fetch the audio itself.
      followRedirects: false,
    });
    const location = answer.headers.location;
    return location ? { url: location, headers: { ...headers }, quality } : null;
  }

  return { search: { music: search, lyric: search }, getLyric, resolveMediaSource };
}
