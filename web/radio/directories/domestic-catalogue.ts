// The built-in domestic stations and the operations the page and the player need on them.
import {
  BROADCASTER_PLAYLISTS,
  PLATFORM_HLS_HOST,
  PLATFORM_MP3_HOSTS,
  PLATFORM_STREAM_DOMAINS,
} from './hosts';
import { DOMESTIC_PLATFORM, type RadioMusicItem, type StreamLine } from './station-record';

export type DomesticCategory =
  | 'all'
  | 'music'
  | 'traffic'
  | 'economy'
  | 'arts'
  | 'city'
  | 'sports'
  | 'bilingual'
  | 'general'
  | 'life'
  | 'travel'
  | 'folk'
  | 'dialect'
  | 'news'
  | 'network';

/** The outside service's category id; bilingual, dialect and network come from the catalogue alone. */
export const DOMESTIC_CATEGORY_IDS: ReadonlyArray<[DomesticCategory, number | null]> = [
  ['all', 0],
  ['music', 1],
  ['traffic', 3],
  ['economy', 4],
  ['arts', 5],
  ['city', 6],
  ['sports', 7],
  ['bilingual', null],
  ['general', 9],
  ['life', 10],
  ['travel', 11],
  ['folk', 12],
  ['dialect', null],
  ['news', 2],
  ['network', null],
];

export function domesticCategoryId(category: string): number | null {
  return DOMESTIC_CATEGORY_IDS.find(([name]) => name === category)?.[1] ?? null;
}

export const DOMESTIC_REGIONS = [
  '央广',
  '北京',
  '天津',
  '河北',
  '山西',
  '内蒙古',
  '辽宁',
  '吉林',
  '黑龙江',
  '上海',
  '江苏',
  '浙江',
  '安徽',
  '福建',
  '江西',
  '山东',
  '河南',
  '湖北',
  '湖南',
  '广东',
  '广西',
  '海南',
  '重庆',
  '四川',
  '贵州',
  '云南',
  '西藏',
  '陕西',
  '甘肃',
  '青海',
  '宁夏',
  '新疆',
  '网络台',
] as const;

export const NETWORK_REGION = '网络台';

export function normalizeDomesticRegion(value: unknown): string {
  return typeof value === 'string' && (DOMESTIC_REGIONS as readonly string[]).includes(value) ? value : '';
}

export function domesticStation(
  id: string,
  title: string,
  region: string,
  tag: string,
  codec = '',
): RadioMusicItem {
  return {
    platform: DOMESTIC_PLATFORM,
    id,
    title,
    artist: region,
    album: codec ? `${codec} · 64 kbps` : '',
    radioBrowser: {
      country: region,
      countryCode: 'CN',
      language: '',
      tags: [tag],
      codec,
      bitrate: codec ? 64 : 0,
      clickCount: 0,
      clickTrend: 0,
      votes: 0,
    },
  };
}

export function platformHlsAddress(channel: string): string {
  return `https://${PLATFORM_HLS_HOST}/live/${channel}/64k.m3u8`;
}

export function platformMp3Address(channel: string, host: 0 | 1 = 0): string {
  return `https://${PLATFORM_MP3_HOSTS[host]}/live/${channel}/64k.mp3`;
}

/** HLS, then MP3 on the first and on the second host. */
export function platformLines(channel: string): string[] {
  return [platformHlsAddress(channel), platformMp3Address(channel, 0), platformMp3Address(channel, 1)];
}

export function isPlatformStreamAddress(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  const host = url.hostname.toLowerCase();
  return (
    url.protocol === 'https:' &&
    url.port === '' &&
    url.username === '' &&
    url.password === '' &&
    url.hash === '' &&
    PLATFORM_STREAM_DOMAINS.some((domain) => host === domain || host.endsWith(`.${domain}`))
  );
}

interface CatalogueEntry {
  station: RadioMusicItem;
  categories: DomesticCategory[];
  streams: string[];
}

const curated = (
  id: string,
  title: string,
  region: string,
  tag: string,
  codec: string,
  categories: DomesticCategory[],
  streams: string[],
): CatalogueEntry => ({ station: domesticStation(id, title, region, tag, codec), categories, streams });

const NETWORK_CHANNELS: ReadonlyArray<[string, string, DomesticCategory?]> = [
  ['20500149', '两广之声音乐台'],
  ['4804', '怀集音乐之声'],
  ['4915', '清晨音乐台'],
  ['15318569', 'AsiaFM 亚洲粤语台'],
  ['20500172', '国际新闻', 'general'],
  ['20500150', '顺德音乐之声'],
  ['5022107', '动听音乐台'],
  ['15318341', 'AsiaFM HD音乐台'],
  ['20210755', '星河音乐'],
  ['5021912', 'AsiaFM 亚洲经典台'],
  ['20071', 'AsiaFM 亚洲天空台'],
  ['20500187', '云梦音乐台'],
  ['5022405', 'AsiaFM 亚洲音乐台'],
  ['20500215', '891线上音乐台'],
  ['20500169', '新闻听天下', 'general'],
  ['20500170', '海上财经', 'economy'],
  ['20500208', 'AsiaFM 亚洲热歌台'],
  ['5022379', '西江之声', 'general'],
  ['20026', '郁南音乐台'],
  ['20500153', 'CityFM城市音乐台'],
];

const tagOf = (category: DomesticCategory) =>
  category === 'music' ? 'pop' : category === 'general' ? 'mixed' : 'news';

const CATALOGUE: readonly CatalogueEntry[] = [
  curated(
    'cn:cnr-news',
    '中国之声',
    '央广',
    'news',
    '',
    ['news'],
    [BROADCASTER_PLAYLISTS.cnrNews, platformHlsAddress('15318317'), platformMp3Address('15318317', 1)],
  ),
  curated('cn:cnr-music', '音乐之声', '央广', 'pop', '', ['music'], [BROADCASTER_PLAYLISTS.cnrMusic]),
  curated('cn:cnr-economy', '经济之声', '央广', 'news', '', ['economy'], [BROADCASTER_PLAYLISTS.cnrEconomy]),
  curated('cn:cri-news', '环球资讯广播', '央广', 'news', '', ['news'], [BROADCASTER_PLAYLISTS.criNews]),
  curated(
    'cn:gd-music',
    '广东音乐之声',
    '广东',
    'pop',
    '',
    ['music'],
    [BROADCASTER_PLAYLISTS.gdMusicRelay, ...platformLines('1260')],
  ),
  curated(
    'cn:gd-pearl',
    '广东珠江经济台',
    '广东',
    'news',
    'MP3',
    ['economy', 'dialect'],
    platformLines('1259'),
  ),
  ...NETWORK_CHANNELS.map(([channel, title, category = 'music']) => ({
    station: domesticStation(`qtfm:${channel}`, title, NETWORK_REGION, tagOf(category), 'MP3'),
    categories: [category],
    streams: platformLines(channel),
  })),
  {
    station: domesticStation('wyfm:7', '上海动感101', '上海', 'pop'),
    categories: ['music'],
    streams: [],
  },
];

const copy = (station: RadioMusicItem): RadioMusicItem => ({
  ...station,
  radioBrowser: { ...station.radioBrowser, tags: [...station.radioBrowser.tags] },
});

export function catalogueStations(category: string): RadioMusicItem[] {
  const entries =
    category === 'all'
      ? CATALOGUE
      : category === 'network'
        ? CATALOGUE.filter((entry) => entry.station.artist === NETWORK_REGION)
        : CATALOGUE.filter((entry) => entry.categories.includes(category as DomesticCategory));
  return entries.map((entry) => copy(entry.station));
}

/** A curated station's own addresses; none for another id. */
export function curatedStreams(id: string): StreamLine[] | null {
  if (!id.startsWith('cn:')) return null;
  const entry = CATALOGUE.find((candidate) => candidate.station.id === id);
  return entry ? entry.streams.map((url) => ({ url, isHls: new URL(url).pathname.endsWith('.m3u8') })) : null;
}

export function normalizedTitle(text: string): string {
  return text.normalize('NFKC').replace(/\s+/g, '').toLowerCase();
}

export function mergeDomesticStations(list: readonly RadioMusicItem[], category: string): RadioMusicItem[] {
  const ids = new Set<string>();
  const names = new Set<string>();
  const merged: RadioMusicItem[] = [];
  for (const station of [...catalogueStations(category), ...list]) {
    const name = station.artist + normalizedTitle(station.title);
    if (ids.has(station.id) || names.has(name)) continue;
    ids.add(station.id);
    names.add(name);
    merged.push(station);
  }
  return merged;
}

export function filterDomesticStations(
  list: readonly RadioMusicItem[],
  region: string,
  text: string,
): RadioMusicItem[] {
  const needle = normalizedTitle(text.trim().slice(0, 120));
  return list.filter(
    (station) =>
      (!region || station.artist === region) &&
      (!needle ||
        normalizedTitle(station.title).includes(needle) ||
        normalizedTitle(station.artist).includes(needle)),
  );
}

export function regionQueriesService(region: string, category: string): boolean {
  return region !== '央广' && region !== NETWORK_REGION && domesticCategoryId(category) !== null;
}
