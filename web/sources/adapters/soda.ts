// Soda Music ("qs", "qishui"): track search through the platform's open SDK, with a client token
// and cursor paging. One search module lives per worker.
import { LxRuntimeError, toLxFailure, type LxFailure } from '../failure';
import { isOkStatus, parseJsonBody, withQuery, type AdapterHttp, type AdapterResponse } from './http';
import { SODA_CLIENT, type SodaClient } from './soda-hosts';
import { asList, asRecord, records, textOf } from './text';
import type { MusicItem, Paged, PlatformAdapter, Raw } from './types';

export const SODA_TEXTS = {
  unconfigured: '汽水搜索暂不可用：本版本缺少该平台的客户端参数',
  tokenFailed: '汽水搜索客户端初始化失败，请稍后重试',
  pageExpired: '汽水搜索分页已失效，请重新搜索',
  badPage: '汽水搜索页码无效',
  emptyBody: '汽水搜索接口返回空响应或无效数据，请稍后重试',
  badCodes: '汽水搜索接口返回了无法识别的数据，请稍后重试',
  timeout: '汽水搜索请求超时，请重试或检查网络设置',
  transport: '汽水搜索服务连接失败，请检查网络或稍后重试',
  noResults: '汽水搜索接口缺少结果列表，请稍后重试',
  badGroup: '汽水搜索结果格式异常，请稍后重试',
  badTrack: '汽水搜索结果缺少歌曲信息，请稍后重试',
  badCursor: '汽水搜索分页数据异常，请重新搜索',
} as const;

const httpFailedText = (status: number) => `汽水搜索请求失败（HTTP ${status}），请稍后重试`;
const serviceText = (code: number) => `汽水搜索服务暂不可用（错误码 ${code}），请稍后重试`;

const SEARCH_TIMEOUT_MS = 30000;
const TOKEN_TIMEOUT_MS = 15000;
const TOKEN_FALLBACK_MS = 300000;
const TOKEN_MAX_MS = 3600000;
const TOKEN_EXPIRY_MARGIN_MS = 30000;
const TOKEN_EXPIRED = 28001008;
const REMEMBERED_QUERIES = 20;

/** A search service error that also carries the platform's own code. */
export class SodaServiceError extends LxRuntimeError {
  readonly code: number;
  constructor(code: number) {
    super('invalid-response', serviceText(code));
    this.code = code;
  }
}

function fail(code: LxFailure['code'] | LxFailure, message: string): never {
  throw new LxRuntimeError(code, message);
}

function randomDeviceId(): string {
  const words = new Uint32Array(2);
  crypto.getRandomValues(words);
  const span = 9n * 10n ** 18n;
  const value = ((BigInt(words[0]!) << 32n) | BigInt(words[1]!)) % span;
  return String(10n ** 18n + value);
}

function randomUuid(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function sodaImage(value: unknown, imageHost: string): string | undefined {
  if (typeof value === 'string') return value || undefined;
  const image = asRecord(value);
  if (!image) return undefined;
  const uri = textOf(image.uri);
  const prefix = textOf(image.template_prefix);
  if (uri && prefix) return `https://${imageHost}/img/${uri}~${prefix}-resize:960:960.png`;
  const first = textOf(asList(image.urls)[0]);
  if (!first) return undefined;
  return uri && !first.includes(uri) ? first + uri : first;
}

export interface SearchState {
  searchId: string;
  cursors: Map<number, string>;
}

export interface Token {
  value: string;
  until: number;
}

/** What one worker keeps between searches: its device identity, token and paging cursors. */
export interface SodaSession {
  readonly deviceId: string;
  readonly searches: Map<string, SearchState>;
  token: Token | null;
}

export function createSodaSession(): SodaSession {
  return { deviceId: randomDeviceId(), searches: new Map(), token: null };
}

export function createSodaAdapter(
  http: AdapterHttp,
  client: SodaClient = SODA_CLIENT,
  session: SodaSession = createSodaSession(),
): PlatformAdapter {
  const { deviceId, searches } = session;

  function configured() {
    const { openHost, searchHost, imageHost, userAgent, params } = client;
    if (!openHost || !searchHost || !imageHost || !userAgent || !params)
      fail('invalid-request', SODA_TEXTS.unconfigured);
    return { openHost, searchHost, imageHost, userAgent, params };
  }

  function address(host: string, path: string, params: Record<string, string | number>): string {
    return withQuery(`https://${host}/api/luna/v1/platform${path}`, {
      ...params,
      device_id: deviceId,
      did: deviceId,
      iid: deviceId,
      vehicle_id: `qishui-${deviceId}`,
      _timestamp: Math.floor(Date.now() / 1000),
      _nonce: Math.floor(Math.random() * 65536),
    });
  }

  async function send(request: Parameters<AdapterHttp>[0]): Promise<AdapterResponse> {
    try {
      return await http(request);
    } catch (error) {
      const failure = toLxFailure(error, 'network');
      fail(failure, failure.code === 'timeout' ? SODA_TEXTS.timeout : SODA_TEXTS.transport);
    }
  }

  /** The checks every answer passes; answers the body and its platform code. */
  function checked(answer: AdapterResponse): { body: Raw; code: number } {
    if (!isOkStatus(answer.status))
      fail({ code: 'http-status', status: answer.status }, httpFailedText(answer.status));
    const body = asRecord(parseJsonBody(answer.data));
    if (!body) fail('empty-response', SODA_TEXTS.emptyBody);
    const errNo = body.err_no;
    const errorCode = asRecord(body.data)?.error_code ?? 0;
    if (
      typeof errNo !== 'number' ||
      !Number.isFinite(errNo) ||
      typeof errorCode !== 'number' ||
      !Number.isFinite(errorCode)
    ) {
      fail('invalid-response', SODA_TEXTS.badCodes);
    }
    return { body, code: errNo !== 0 ? errNo : errorCode };
  }

  async function clientToken(): Promise<string> {
    const now = Date.now();
    const cached = session.token;
    if (cached && cached.until > now) return cached.value;
    const { openHost, userAgent, params } = configured();
    const answer = await send({
      method: 'GET',
      url: address(openHost, '/client/token/get/', { ...params, trigger_type: 'cold_start' }),
      headers: { 'User-Agent': userAgent },
      timeout: TOKEN_TIMEOUT_MS,
      responseType: 'json',
    });
    const { body, code } = checked(answer);
    const data = asRecord(body.data) ?? body;
    const value = data.client_token ?? body.client_token;
    if (code !== 0) throw new SodaServiceError(code);
    if (typeof value !== 'string' || value === '') fail('invalid-response', SODA_TEXTS.tokenFailed);
    const expires = Number(data.expires_time ?? body.expires_time) * 1000 - TOKEN_EXPIRY_MARGIN_MS;
    const lifetime = Number.isFinite(expires) && expires > now ? expires - now : TOKEN_FALLBACK_MS;
    session.token = { value, until: now + Math.min(lifetime, TOKEN_MAX_MS) };
    return value;
  }

  async function searchPage(query: string, cursor: string, searchId: string) {
    const { searchHost, userAgent, params } = configured();
    for (let attempt = 0; ; attempt += 1) {
      const used = await clientToken();
      const answer = await send({
        method: 'POST',
        url: address(searchHost, '/search/', params),
        headers: { 'User-Agent': userAgent, 'access-token': used, 'Content-Type': 'application/json' },
        timeout: SEARCH_TIMEOUT_MS,
        responseType: 'json',
        body: {
          q: query,
          cursor,
          search_id: searchId,
          from_search_id: searchId,
          search_method: 'input',
          search_type: 'track',
          search_scene: 'normal',
          scene_name: 'search',
          ab_param: '',
          last_viewed_media: {},
          common_params: {},
        },
      });
      const { body, code } = checked(answer);
      if (code === TOKEN_EXPIRED && attempt === 0) {
        if (session.token?.value === used) session.token = null;
        continue;
      }
      if (code !== 0) throw new SodaServiceError(code);
      return body;
    }
  }

  function stateFor(query: string, page: number): { state: SearchState; cursor: string } {
    if (page === 1) {
      const state: SearchState = { searchId: randomUuid(), cursors: new Map([[1, '0']]) };
      searches.delete(query);
      searches.set(query, state);
      while (searches.size > REMEMBERED_QUERIES) searches.delete(searches.keys().next().value!);
      return { state, cursor: '0' };
    }
    const state = searches.get(query);
    const cursor = state?.cursors.get(page);
    if (!state || cursor === undefined) fail('invalid-request', SODA_TEXTS.pageExpired);
    return { state, cursor };
  }

  function trackItem(entry: unknown, imageHost: string, platform: string): MusicItem {
    const track = asRecord(asRecord(asRecord(entry)?.entity)?.track);
    const base = asRecord(track?.base_info);
    const id = textOf(base?.id);
    const name = textOf(base?.name);
    if (!track || id === '' || name === '') fail('invalid-response', SODA_TEXTS.badTrack);
    const related = asRecord(track.related_info);
    const album = asRecord(related?.album_link);
    const singer = records(related?.artist_links)
      .map((artist) => textOf(artist.name))
      .filter((artistName) => artistName !== '')
      .join('、');
    const durationMs = Number(base?.duration_ms);
    return {
      id,
      songmid: id,
      songId: id,
      ...(base?.vid !== undefined ? { vid: base.vid } : {}),
      platform,
      title: name,
      artist: singer,
      singer,
      album: textOf(album?.name),
      artwork: sodaImage(album?.url_cover ?? asRecord(track.display_info)?.cover_url, imageHost),
      duration: Number.isFinite(durationMs) && durationMs > 0 ? Math.round(durationMs / 1000) : 0,
      raw: track,
    };
  }

  async function search(query: string, page: unknown, platform: string): Promise<Paged<MusicItem>> {
    if (typeof page !== 'number' || !Number.isSafeInteger(page) || page < 1)
      fail('invalid-request', SODA_TEXTS.badPage);
    const { imageHost } = configured();
    const { state, cursor } = stateFor(query, page);
    const body = await searchPage(query, cursor, state.searchId);
    const data = asRecord(body.data);
    const groups = data?.result_groups;
    if (!Array.isArray(groups)) fail('invalid-response', SODA_TEXTS.noResults);
    const group = records(groups).find((entry) => entry.id === 'tracks');
    if (!group) return { isEnd: true, data: [] };
    if (!Array.isArray(group.data)) fail('invalid-response', SODA_TEXTS.badGroup);
    const tracks = (group.data as unknown[]).map((entry) => trackItem(entry, imageHost, platform));
    const hasMore = (group.has_more ?? data?.has_more) === true && tracks.length > 0;
    if (hasMore) {
      const next = group.next_cursor ?? data?.next_cursor;
      const nextText =
        typeof next === 'number' && Number.isFinite(next)
          ? String(next)
          : typeof next === 'string'
            ? next
            : '';
      if (nextText === '' || nextText === cursor) fail('invalid-response', SODA_TEXTS.badCursor);
      state.cursors.set(page + 1, nextText);
    }
    return { isEnd: !hasMore, data: tracks };
  }

  return { search: { music: search } };
}
