// Stand-in for the globe scene while it is built: the same names, no drawing. The nodes sit at the
// origin and the view reports a lost context, so the page runs on its lists alone.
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

export const GENRE_FAMILIES: readonly GenreFamily[] = [
  '综合',
  '流行',
  '新闻谈话',
  '摇滚',
  '电子',
  '地方与世界',
  '宗教',
  '古典',
  '爵士蓝调',
  '乡村民谣',
  '嘻哈',
];

export type SceneLayout = 'globe' | 'genres';
export type GeoSource = 'exact' | 'country' | 'estimated';

export interface SceneNode {
  key: string;
  station: RadioMusicItem;
  globePosition: readonly [number, number, number];
  genrePosition: readonly [number, number, number];
  geoSource: GeoSource;
  genreFamily: GenreFamily | null;
  popularity: number;
}

export function sceneNodeKey(station: RadioMusicItem): string {
  return `${station.platform}\u0000${station.id}`;
}

const FAMILY_PATTERNS: ReadonlyArray<[GenreFamily, RegExp]> = [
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

export function genreFamilyOf(tags: readonly string[] | string | undefined): GenreFamily {
  const text = (typeof tags === 'string' ? tags : (tags ?? []).join(' ')).toLowerCase();
  return FAMILY_PATTERNS.find(([, pattern]) => pattern.test(text))?.[0] ?? '综合';
}

const ORIGIN = [0, 0, 0] as const;

export function buildSceneNodes(stations: readonly RadioMusicItem[], international: boolean): SceneNode[] {
  return stations.map((station) => ({
    key: sceneNodeKey(station),
    station,
    globePosition: ORIGIN,
    genrePosition: ORIGIN,
    geoSource: station.radioBrowser.geoLat !== undefined ? 'exact' : 'estimated',
    genreFamily: international ? genreFamilyOf(station.radioBrowser.tags) : null,
    popularity: Math.min(1, Math.log(1 + station.radioBrowser.clickCount) / Math.log(100001)),
  }));
}

export interface RadioSceneHandle {
  focusNode(key: string, animate?: boolean): void;
  focusGenreFamily(family: GenreFamily, animate?: boolean): void;
  highlightGenreFamily(family: GenreFamily | null): void;
  getCenterKey(): string | null;
  updateTheme(): void;
}

export interface RadioSceneProps {
  nodes: readonly SceneNode[];
  layout: SceneLayout;
  selectedKey: string | null;
  playingKey: string | null;
  isLivePlaying: boolean;
  onHover: (key: string | null) => void;
  onSelect: (key: string) => void;
  onInteractionStart: () => void;
  onInteractionEnd: (centerKey: string | null) => void;
  onContextLost: () => void;
  onContextRestored: () => void;
  ref?: React.Ref<RadioSceneHandle>;
}

export { RadioScene } from './radio-scene';
