// The domestic directory: the catalogue plus the outside service's broadcast channels. Loaded the
// first time the domestic directory is needed; it works only inside the desktop shell.
import {
  DOMESTIC_REGIONS,
  NETWORK_REGION,
  catalogueStations,
  curatedStreams,
  domesticCategoryId,
  domesticStation,
  isPlatformStreamAddress,
  mergeDomesticStations,
  platformHlsAddress,
  platformLines,
} from './domestic-catalogue';
import { BROADCAST_API, PLATFORM_MP3_HOSTS } from './hosts';
import { requestRadioJson } from './request';
import type { RadioMusicItem, StreamLine } from './station-record';

const DEADLINE_MS = 8000;
const PAGE_TIMEOUT_MS = 5000;
const MIN_PAGE_MS = 500;
const MAX_PAGES = 3;
const CURRENT_INFO_TIMEOUT_MS = 4000;
const DIGITS = /^[1-9][0-9]{0,17}$/;
const SERVICE_REGIONS = DOMESTIC_REGIONS.filter((region) => region !== NETWORK_REGION) as readonly string[];

interface Cursor {
  lastId: string;
  score: number;
}

export interface DomesticPage {
  stations: RadioMusicItem[];
  next: Cursor | null;
}

function channelId(value: unknown): string | null {
  if (typeof value === 'number' && Number.isSafeInteger(value) && value > 0) return String(value);
  return typeof value === 'string' && DIGITS.test(value) ? value : null;
}

function tagFor(name: string): string {
  if (/资讯|新闻|经济|财经|交通|体育/.test(name)) return 'news';
  if (/音乐|动感|流行/.test(name)) return 'pop';
  return 'mixed';
}

function answerData(answer: unknown): Record<string, unknown> {
  const body = answer as { code?: unknown; data?: unknown } | null;
  if (!body || typeof body !== 'object' || body.code !== 200 || typeof body.data !== 'object' || !body.data)
    throw new Error('国内电台响应无效');
  return body.data as Record<string, unknown>;
}

export function parseDomesticPage(answer: unknown): DomesticPage {
  const data = answerData(answer);
  const { list, hasMore } = data;
  if (!Array.isArray(list) || list.length > 1000 || typeof hasMore !== 'boolean')
    throw new Error('国内电台目录结构无效');
  const stations: RadioMusicItem[] = [];
  for (const element of list as Array<Record<string, unknown>>) {
    const id = channelId(element?.id);
    const name = typeof element?.name === 'string' ? element.name.trim().slice(0, 160) : '';
    const region =
      typeof element?.regionName === 'string' && element.regionName
        ? element.regionName
        : id === '619'
          ? '内蒙古'
          : '';
    if (!id || !name || element.source !== 'QT' || !SERVICE_REGIONS.includes(region)) continue;
    stations.push(domesticStation(`wyfm:${id}`, name, region, tagFor(name)));
  }
  if (!hasMore) return { stations, next: null };
  const last = list[list.length - 1] as Record<string, unknown> | undefined;
  const lastId = channelId(last?.id);
  if (!lastId || typeof last?.score !== 'number' || !Number.isInteger(last.score))
    throw new Error('国内电台目录缺少游标');
  return { stations, next: { lastId, score: last.score } };
}

export async function loadDomesticDirectory(
  category: string,
  signal?: AbortSignal,
): Promise<RadioMusicItem[]> {
  const id = domesticCategoryId(category);
  if (id === null) return catalogueStations(category);
  const deadline = Date.now() + DEADLINE_MS;
  let cursor: Cursor = { lastId: '0', score: -1 };
  const seen = new Set<string>();
  const collected: RadioMusicItem[] = [];
  for (let page = 0; page < MAX_PAGES; page += 1) {
    const timeoutMs = Math.min(PAGE_TIMEOUT_MS, Math.floor(deadline - Date.now()));
    if (timeoutMs < MIN_PAGE_MS) throw new Error('国内电台目录请求超时');
    const query = new URLSearchParams({
      categoryId: String(id),
      regionId: '0',
      limit: '1000',
      lastId: cursor.lastId,
      score: String(cursor.score),
    });
    const { data } = await requestRadioJson(`${BROADCAST_API}/list?${query.toString()}`, {
      timeoutMs,
      signal,
    });
    const parsed = parseDomesticPage(data);
    collected.push(...parsed.stations);
    if (!parsed.next) return mergeDomesticStations(collected, category);
    const key = `${parsed.next.lastId}:${parsed.next.score}`;
    if (seen.has(key)) throw new Error('国内电台目录游标重复');
    seen.add(key);
    cursor = parsed.next;
  }
  throw new Error('国内电台目录超过分页上限');
}

function sameAddress(a: URL, b: URL): boolean {
  return a.host === b.host && a.pathname === b.pathname;
}

export function domesticLinesFromPlayUrl(playUrl: string, thirdChannelId: unknown): StreamLine[] {
  const play = new URL(playUrl);
  const channel = channelId(thirdChannelId);
  const onChannel = channel !== null && play.pathname.startsWith(`/live/${channel}/`);
  const addresses: string[] = [];
  if (onChannel && !play.pathname.endsWith('.m3u8')) addresses.push(platformHlsAddress(channel));
  addresses.push(playUrl);
  if (onChannel) {
    let lines = platformLines(channel);
    if (play.hostname === PLATFORM_MP3_HOSTS[0]) lines = [...lines].reverse();
    for (const line of lines) if (!sameAddress(new URL(line), play)) addresses.push(line);
  }
  return [...new Set(addresses)].map((url) => ({ url, isHls: new URL(url).pathname.endsWith('.m3u8') }));
}

export async function resolveDomesticStreams(id: string, signal?: AbortSignal): Promise<StreamLine[]> {
  const curated = curatedStreams(id);
  if (curated) return curated;
  if (id.startsWith('qtfm:') && DIGITS.test(id.slice(5)))
    return platformLines(id.slice(5)).map((url) => ({ url, isHls: url.endsWith('.m3u8') }));
  if (!id.startsWith('wyfm:') || !DIGITS.test(id.slice(5))) throw new Error('未知国内电台');
  const channel = id.slice(5);
  const { data } = await requestRadioJson(
    `${BROADCAST_API}/currentinfo?${new URLSearchParams({ channelId: channel }).toString()}`,
    { timeoutMs: CURRENT_INFO_TIMEOUT_MS, signal },
  );
  const info = answerData(data);
  const playUrl = typeof info.playUrl === 'string' ? info.playUrl.trim() : '';
  if (channelId(info.id) !== channel || !isPlatformStreamAddress(playUrl))
    throw new Error('国内电台地址无效');
  return domesticLinesFromPlayUrl(playUrl, info.thirdChannelId);
}
