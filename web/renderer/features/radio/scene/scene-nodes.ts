// How stations become points of the radio scene: where each sits on the globe and in the genre
// nebula, which genre family it belongs to and how popular it is. Nothing here touches WebGL, so
// the page can build the nodes before the scene's code has loaded.
import type { RadioMusicItem } from '@web/radio';

export type GenreFamily =
  | '综合'
  | '流行'
  | '新闻谈话'
  | '摇滚'
  | '电子'
  | '地方与世界'
  | '宗教'
  | '古典'
  | '爵士蓝调'
  | '乡村民谣'
  | '嘻哈';

export type SceneLayout = 'globe' | 'genres';
export type GeoSource = 'exact' | 'country' | 'estimated';
export type Vec3 = readonly [number, number, number];

export interface SceneNode {
  key: string;
  station: RadioMusicItem;
  globePosition: Vec3;
  genrePosition: Vec3;
  geoSource: GeoSource;
  /** None for domestic stations, which have no nebula. */
  genreFamily: GenreFamily | null;
  popularity: number;
}

export const GLOBE_NODE_RADIUS = 4.04;

export const GENRE_CENTRES: Readonly<Record<GenreFamily, Vec3>> = {
  综合: [-0.5, 0.1, 0],
  流行: [-2.4, 1.6, 0.2],
  新闻谈话: [2.6, 1.7, -0.2],
  摇滚: [-3.1, 0.2, -0.5],
  电子: [0.2, 2.4, 0.8],
  地方与世界: [0.1, -2.3, 0.3],
  宗教: [-2.8, -1.9, -0.8],
  古典: [2.5, 0.5, 0.6],
  爵士蓝调: [1.2, 1.2, -1],
  乡村民谣: [2.7, -2, 0.2],
  嘻哈: [1, -1.1, 1.2],
};

export const GENRE_FAMILIES: readonly GenreFamily[] = Object.keys(GENRE_CENTRES) as GenreFamily[];

// First match wins, so the order matters: a "talk rock" station is talk radio.
const GENRE_RULES: readonly (readonly [GenreFamily, RegExp])[] = [
  ['新闻谈话', /news|talk|speech|sports|podcast|资讯|新闻|谈话|体育/],
  ['摇滚', /rock|metal|punk|alternative|摇滚|金属/],
  ['电子', /electro|dance|house|techno|trance|edm|电子|舞曲/],
  ['爵士蓝调', /jazz|blues|soul|funk|爵士|蓝调/],
  ['古典', /classical|opera|symphony|古典|歌剧/],
  ['嘻哈', /hip.?hop|rap|r&b|嘻哈|说唱/],
  ['乡村民谣', /country|folk|americana|乡村|民谣/],
  ['宗教', /relig|christ|gospel|islam|宗教|福音/],
  ['地方与世界', /world|local|regional|latin|afric|asia|民族|地方|世界/],
  ['流行', /pop|hits|top 40|流行/],
];

/** Latitude and longitude of the countries whose stations often come without coordinates. */
export const COUNTRY_CENTROIDS: Readonly<Record<string, readonly [number, number]>> = {
  AR: [-34, -64],
  AT: [47.5, 14.5],
  AU: [-25, 134],
  BE: [50.5, 4.5],
  BR: [-10, -55],
  CA: [56, -106],
  CH: [47, 8],
  CL: [-33, -71],
  CN: [35, 105],
  CO: [4, -72],
  CZ: [49.8, 15.5],
  DE: [51, 10],
  DK: [56, 10],
  EG: [27, 30],
  ES: [40, -4],
  FI: [64, 26],
  FR: [46, 2],
  GB: [55, -3],
  GR: [39, 22],
  HU: [47, 20],
  ID: [-2, 118],
  IE: [53, -8],
  IL: [31.5, 34.8],
  IN: [21, 79],
  IT: [42.5, 12.5],
  JP: [36, 138],
  KR: [36, 128],
  MX: [23, -102],
  MY: [4, 102],
  NL: [52.2, 5.3],
  NO: [62, 10],
  NZ: [-41, 174],
  PH: [13, 122],
  PL: [52, 19],
  PT: [39.5, -8],
  RO: [46, 25],
  RS: [44, 21],
  RU: [60, 90],
  SE: [62, 15],
  SG: [1.35, 103.8],
  TH: [15, 101],
  TR: [39, 35],
  TW: [23.7, 121],
  UA: [49, 32],
  US: [39, -98],
  VN: [16, 108],
  ZA: [-29, 24],
};

/** FNV-1a (32 bits) over the text's UTF-16 code units. */
export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 16777619) >>> 0;
  return hash;
}

/** A stable value in [0, 1] for the hash and a channel number, so each use draws its own value. */
export function mix(hash: number, channel: number): number {
  let t = (hash ^ Math.imul(channel, 2654435761)) >>> 0;
  t = Math.imul(t ^ (t >>> 16), 2246822507);
  t = Math.imul(t ^ (t >>> 13), 3266489909);
  return ((t ^ (t >>> 16)) >>> 0) / 4294967295;
}

export const sceneNodeKey = (station: RadioMusicItem): string => `${station.platform}\u0000${station.id}`;

const clamp = (value: number, low: number, high: number): number => Math.min(high, Math.max(low, value));

export function geoPlacement(station: RadioMusicItem): { lat: number; lon: number; source: GeoSource } {
  const { geoLat, geoLong, countryCode } = station.radioBrowser;
  if (Number.isFinite(geoLat) && Number.isFinite(geoLong))
    return { lat: geoLat as number, lon: geoLong as number, source: 'exact' };
  const hash = fnv1a(station.id);
  const centroid = COUNTRY_CENTROIDS[(countryCode ?? '').toUpperCase()];
  if (centroid) {
    return {
      lat: clamp(centroid[0] + (mix(hash, 1) - 0.5) * 5, -88, 88),
      lon: centroid[1] + (mix(hash, 2) - 0.5) * 7,
      source: 'country',
    };
  }
  return { lat: (mix(hash, 3) - 0.5) * 150, lon: (mix(hash, 4) - 0.5) * 360, source: 'estimated' };
}

export function spherePoint(latDeg: number, lonDeg: number, radius = GLOBE_NODE_RADIUS): Vec3 {
  const lat = (latDeg * Math.PI) / 180;
  const lon = (lonDeg * Math.PI) / 180;
  return [
    radius * Math.cos(lat) * Math.sin(lon),
    radius * Math.sin(lat),
    radius * Math.cos(lat) * Math.cos(lon),
  ];
}

export function genreFamilyOf(tags: readonly string[] | string | undefined): GenreFamily {
  const text = (typeof tags === 'string' ? tags : (tags ?? []).join(' ')).toLowerCase();
  return GENRE_RULES.find(([, pattern]) => pattern.test(text))?.[0] ?? '综合';
}

export function nebulaPosition(family: GenreFamily, hash: number): Vec3 {
  const centre = GENRE_CENTRES[family];
  const spread = family === '综合' ? 1.7 : 1.1;
  return [
    centre[0] + (mix(hash, 5) - 0.5) * spread,
    centre[1] + (mix(hash, 6) - 0.5) * spread,
    centre[2] + (mix(hash, 7) - 0.5) * spread,
  ];
}

export function popularity(clickCount: number): number {
  if (!Number.isFinite(clickCount) || clickCount <= 0) return 0;
  return Math.min(1, Math.log(1 + clickCount) / Math.log(100001));
}

export function buildSceneNode(station: RadioMusicItem, international: boolean): SceneNode {
  const place = geoPlacement(station);
  const globePosition = spherePoint(place.lat, place.lon);
  const genreFamily = international ? genreFamilyOf(station.radioBrowser.tags) : null;
  return {
    key: sceneNodeKey(station),
    station,
    globePosition,
    genrePosition: genreFamily ? nebulaPosition(genreFamily, fnv1a(station.id)) : globePosition,
    geoSource: place.source,
    genreFamily,
    popularity: popularity(station.radioBrowser.clickCount),
  };
}

export function buildSceneNodes(stations: readonly RadioMusicItem[], international: boolean): SceneNode[] {
  return stations.map((station) => buildSceneNode(station, international));
}
