// The signed-in account's side of the service: the host bridge that carries each call with the
// session's cookies, and the calls the player and the recommendation page make through it.
import type { MusicItem } from '../music-sheet';
import { JsonInteger, idText, isDecimalId, parseJsonKeepingIds, toJsonText } from './json-ids';
import {
  asList,
  asRecord,
  knownQuality,
  levelForQuality,
  normaliseAddress,
  qualityForLevel,
  toNeteaseMusicItem,
  toNeteaseProfile,
  type NeteaseProfile,
  type Raw,
} from './items';
import type { AnswerReader } from './read-off-thread';
import { dailySongsOf, onceEach, records } from './song-lists';
import { weapiBody } from './weapi';

export type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export const NETEASE_WEB_ORIGIN = 'https://music.163.com';
export const NETEASE_USER_AGENT =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36';
// The host gives a call 8 s; the rest covers the way there and back.
export const REQUEST_GUARD_MS = 8000 + 2000;
export const PROFILE_CACHE_MS = 30000;
export const SONG_DETAIL_BATCH = 500;
export const RADAR_SONG_CAP = 1000;
export const RADAR_NAME = '私人雷达';

const PATHS = {
  account: '/weapi/w/nuser/account/get',
  songDetail: '/weapi/v3/song/detail',
  daily: '/weapi/v3/discovery/recommend/songs',
  fm: '/weapi/v1/radio/get',
  resources: '/weapi/v1/discovery/recommend/resource',
  userPlaylists: '/weapi/user/playlist',
  playlistDetail: '/weapi/v6/playlist/detail',
  musicUrl: '/weapi/song/enhance/player/url/v1',
} as const;

export interface NeteaseSignIn {
  loggedIn: boolean;
  csrf: string;
}

export interface NeteaseMusicUrl {
  url: string;
  quality: string;
  headers: Record<string, string>;
}

export interface NeteaseLyric {
  rawLrc: string;
  translation: string;
}

/** The radar playlist, or (`isFallback`) the daily songs standing in for it. */
export interface NeteaseRadarResult {
  playlistId?: string;
  title?: string;
  description?: string;
  artwork?: string;
  isFallback?: true;
  songs: MusicItem[];
}

interface HostSession {
  loggedIn: boolean;
  csrf: string | null;
}

interface HostResponse {
  statusCode: number;
  body?: string;
  /** The body kept apart by the host, when asked so. */
  bodyTicket?: string;
  bodyPort?: number;
}

function bounded<T>(work: Promise<T>, ms: number, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const guard = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([work, guard]).finally(() => clearTimeout(timer));
}

/** The host's session and request commands. */
export class NeteaseBridge {
  constructor(
    private readonly invoke: Invoke,
    private readonly guardMs: number = REQUEST_GUARD_MS,
    private readonly reader?: AnswerReader,
  ) {}

  async getSession(): Promise<NeteaseSignIn> {
    const session = await this.invoke<HostSession | null>('netease_session');
    return { loggedIn: session?.loggedIn === true, csrf: session?.csrf ?? '' };
  }

  /** The answer's body as JSON; a non-2xx status or a missing answer fails. */
  async request(method: 'GET' | 'POST', path: string, body?: string): Promise<unknown> {
    return parseJsonKeepingIds((await this.send(method, path, body, false)).body ?? '');
  }

  /**
   * The daily songs of a POST's answer. A list can hold a hundred thousand songs: where the window
   * has a reader, its body comes as raw bytes and is read in a worker, off the window's thread.
   */
  async dailySongs(path: string, body: string): Promise<MusicItem[]> {
    if (!this.reader) return dailySongsOf(await this.request('POST', path, body));
    const answer = await this.send('POST', path, body, true);
    if (typeof answer.bodyTicket !== 'string') return dailySongsOf(parseJsonKeepingIds(answer.body ?? ''));
    const bytes = await this.reader.fetchBody(answer.bodyTicket, answer.bodyPort);
    return this.reader.dailySongs(bytes);
  }

  private async send(method: 'GET' | 'POST', path: string, body: string | undefined, apart: boolean) {
    const args = { method, path, body: body ?? null, ...(apart ? { bodyApart: true } : {}) };
    const answer = await bounded(
      this.invoke<HostResponse | null>('netease_request', args),
      this.guardMs,
      `NetEase ${path} timeout`,
    );
    const status = answer?.statusCode;
    if (!answer || status === undefined || status < 200 || status > 299)
      throw new Error(`NetEase request failed (${path}): ${status}`);
    return answer;
  }
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
// An id the service wants as a number; an id that is not all digits stays text.
const numericId = (id: string): JsonInteger | string => (isDecimalId(id) ? new JsonInteger(id) : id);

function pickRadar(entries: unknown): Raw | undefined {
  const named = records(entries).filter((entry) => idText(entry.id) !== '' && text(entry.name) !== '');
  return (
    named.find((entry) => entry.name === RADAR_NAME) ??
    named.find((entry) => text(entry.name).includes(RADAR_NAME))
  );
}

export interface NeteaseApiOptions {
  /** The public modulus for the request key; the service's when absent. */
  modulus?: string;
  now?: () => number;
}

export class NeteaseApi {
  private cached: { profile: NeteaseProfile; at: number } | null = null;

  constructor(
    private readonly bridge: NeteaseBridge,
    private readonly options: NeteaseApiOptions = {},
  ) {}

  getSession(): Promise<NeteaseSignIn> {
    return this.bridge.getSession();
  }

  clearCache(): void {
    this.cached = null;
  }

  async getProfile(force = false): Promise<NeteaseProfile | null> {
    const now = this.now();
    if (!force && this.cached && now - this.cached.at < PROFILE_CACHE_MS) return this.cached.profile;
    const session = await this.bridge.getSession();
    if (!session.loggedIn) {
      this.cached = null;
      return null;
    }
    let answer: Raw;
    try {
      answer = await this.weapi(PATHS.account, {}, session);
    } catch {
      return this.cached?.profile ?? null;
    }
    const profile = asRecord(answer.profile);
    const userId = idText(profile?.userId) || idText(asRecord(answer.account)?.id);
    if (!userId) {
      this.cached = null;
      return null;
    }
    const built = toNeteaseProfile(userId, profile);
    this.cached = { profile: built, at: this.now() };
    return built;
  }

  async getDailyRecommendSongs(): Promise<MusicItem[]> {
    const body = await this.weapiForm({ offset: 0, total: true, limit: 30 });
    return this.bridge.dailySongs(PATHS.daily, body);
  }

  async getPrivateFmSongs(): Promise<MusicItem[]> {
    const answer = await this.weapi(PATHS.fm, { offset: 0, total: true, limit: 30 });
    if (answer.code !== 200) return [];
    const entries = asList(answer.data) ?? asList(asRecord(answer.data)?.songs) ?? asList(answer.songs) ?? [];
    return records(entries).map((entry) =>
      toNeteaseMusicItem(asRecord(entry.songInfo) ?? asRecord(entry.song) ?? entry),
    );
  }

  async getPrivateRadarSongs(): Promise<NeteaseRadarResult> {
    const pick = (await this.radarFromResources()) ?? (await this.radarFromUserPlaylists());
    if (pick) {
      const pickId = idText(pick.id);
      const answer = await this.weapi(PATHS.playlistDetail, {
        id: numericId(pickId),
        n: RADAR_SONG_CAP,
        s: 8,
      });
      const playlist = answer.code === 200 ? asRecord(answer.playlist) : undefined;
      if (playlist) {
        return {
          playlistId: pickId,
          title: text(playlist.name) || text(pick.name),
          description: text(playlist.description) || text(pick.copywriter) || text(pick.description),
          artwork: normaliseAddress(playlist.coverImgUrl || pick.picUrl || pick.coverImgUrl),
          songs: await this.playlistSongs(playlist),
        };
      }
    }
    return { isFallback: true, songs: await this.getDailyRecommendSongs() };
  }

  async getMusicUrl(id: string, quality: string): Promise<NeteaseMusicUrl | null> {
    if (!isDecimalId(id)) return null;
    const session = await this.bridge.getSession();
    if (!session.loggedIn) return null;
    const data = {
      ids: toJsonText([new JsonInteger(id)]),
      level: levelForQuality(quality),
      encodeType: 'flac',
    };
    const answer = await this.weapi(PATHS.musicUrl, data, session);
    if (answer.code !== 200) return null;
    const first = asRecord(asList(answer.data)?.[0]);
    const url = text(first?.url);
    // A trial answer is a clip of a paid song: better none, so that the sources are asked.
    if (!first || first.code !== 200 || !url || (first.freeTrialInfo ?? null) !== null) return null;
    return {
      url,
      quality: qualityForLevel(first.level) ?? knownQuality(quality),
      headers: { Referer: `${NETEASE_WEB_ORIGIN}/`, 'User-Agent': NETEASE_USER_AGENT },
    };
  }

  async getLyric(id: string): Promise<NeteaseLyric | null> {
    if (!isDecimalId(id)) return null;
    try {
      const answer = asRecord(await this.bridge.request('GET', `/api/song/lyric?id=${id}&lv=1&kv=1&tv=-1`));
      if (!answer) return null;
      return { rawLrc: text(asRecord(answer.lrc)?.lyric), translation: text(asRecord(answer.tlyric)?.lyric) };
    } catch {
      return null;
    }
  }

  private now(): number {
    return (this.options.now ?? Date.now)();
  }

  private async weapiForm(data: Record<string, unknown>, session?: NeteaseSignIn): Promise<string> {
    const signIn = session ?? (await this.bridge.getSession());
    return weapiBody({ ...data, csrf_token: signIn.csrf }, { modulus: this.options.modulus });
  }

  private async weapi(path: string, data: Record<string, unknown>, session?: NeteaseSignIn): Promise<Raw> {
    const body = await this.weapiForm(data, session);
    return asRecord(await this.bridge.request('POST', path, body)) ?? {};
  }

  private async radarFromResources(): Promise<Raw | undefined> {
    try {
      const answer = await this.weapi(PATHS.resources, {});
      return answer.code === 200 ? pickRadar(answer.recommend) : undefined;
    } catch {
      return undefined;
    }
  }

  private async radarFromUserPlaylists(): Promise<Raw | undefined> {
    try {
      const profile = await this.getProfile();
      if (!profile?.userId) return undefined;
      const data = { uid: numericId(profile.userId), offset: 0, limit: 100, includeVideo: false };
      const answer = await this.weapi(PATHS.userPlaylists, data);
      return answer.code === 200 ? pickRadar(answer.playlist) : undefined;
    } catch {
      return undefined;
    }
  }

  private async playlistSongs(playlist: Raw): Promise<MusicItem[]> {
    const songs = onceEach(records(playlist.tracks).map(toNeteaseMusicItem));
    const listed = new Set(songs.map((song) => String(song.id)));
    const missing = [...new Set(records(playlist.trackIds).map((entry) => idText(entry.id)))]
      .filter((id) => id !== '' && !listed.has(id))
      .slice(0, Math.max(0, RADAR_SONG_CAP - songs.length));
    return onceEach([...songs, ...(await this.songDetails(missing))]);
  }

  private async songDetails(ids: readonly string[]): Promise<MusicItem[]> {
    const found: MusicItem[] = [];
    for (let start = 0; start < ids.length; start += SONG_DETAIL_BATCH) {
      const batch = ids.slice(start, start + SONG_DETAIL_BATCH).filter(isDecimalId);
      if (batch.length === 0) continue;
      const data = {
        c: toJsonText(batch.map((id) => ({ id: new JsonInteger(id) }))),
        ids: toJsonText(batch.map((id) => new JsonInteger(id))),
      };
      try {
        const answer = await this.weapi(PATHS.songDetail, data);
        if (answer.code === 200) found.push(...records(answer.songs).map(toNeteaseMusicItem));
      } catch {
        // A batch the service refuses leaves its songs out; the others still count.
      }
    }
    return found;
  }
}
