// The page's pure rules: chips and the filters they add, the scene's node list, the navigation
// list and its wrap-around, and merging search pages.
import {
  DOMESTIC_CATEGORY_IDS,
  countryDisplayName,
  normalizeCountryCode,
  radioBitrateFilter,
  type RadioMode,
  type RadioMusicItem,
} from '@web/radio';
import { GENRE_FAMILIES, sceneNodeKey, type GenreFamily } from './scene';

export const ALL_CHIP = 'all';
export const MAX_NODES = 220;
export const DOMESTIC_PAGE = 40;
export const MAX_QUERY = 120;
export const SEARCH_DELAY_MS = 260;

export const GENRE_TAGS: Record<GenreFamily, string> = {
  综合: 'mixed',
  流行: 'pop',
  新闻谈话: 'news',
  摇滚: 'rock',
  电子: 'electronic',
  地方与世界: 'world',
  宗教: 'religious',
  古典: 'classical',
  爵士蓝调: 'jazz',
  乡村民谣: 'country',
  嘻哈: 'hip hop',
};

export interface Chip {
  key: string;
  label: string;
}

/** The chips of a mode: "全部" first, then the genre families or the domestic categories. */
export function chipsOf(mode: RadioMode, t: (key: string) => string): Chip[] {
  const all = { key: ALL_CHIP, label: '全部' };
  if (mode === 'international')
    return [all, ...GENRE_FAMILIES.map((family) => ({ key: family, label: family }))];
  const categories = DOMESTIC_CATEGORY_IDS.map(([key]) => key).filter((key) => key !== 'all');
  return [all, ...categories.map((key) => ({ key, label: t(`radio.category_${key}`) }))];
}

export function isGenreFamily(chip: string): chip is GenreFamily {
  return (GENRE_FAMILIES as readonly string[]).includes(chip);
}

export interface InternationalFilters {
  countryCode?: string;
  language?: string;
  bitrateMin?: number;
  bitrateMax?: number;
  tag?: string;
}

export interface RadioSettings {
  countryCode: unknown;
  language: unknown;
  bitrate: unknown;
}

export function baseFilters(settings: RadioSettings): InternationalFilters {
  const bitrate = radioBitrateFilter(settings.bitrate);
  const language = typeof settings.language === 'string' ? settings.language.trim() : '';
  return {
    countryCode: normalizeCountryCode(settings.countryCode) || undefined,
    language: language || undefined,
    bitrateMin: bitrate.min,
    bitrateMax: bitrate.max,
  };
}

export function directoryFilters(base: InternationalFilters, chip: string): InternationalFilters {
  return isGenreFamily(chip) ? { ...base, tag: GENRE_TAGS[chip] } : base;
}

/** The scope a category panel names after its chip label. */
export function chipScope(mode: RadioMode, chip: string, region: string, countryCode: string): string {
  if (mode === 'domestic') return chip === 'network' ? '' : region || '全国';
  return countryCode ? countryDisplayName(countryCode) : '全球';
}

/** The scene's stations: the first 220, with a chosen station from elsewhere in the last place. */
export function sceneStations(
  list: readonly RadioMusicItem[],
  extra: RadioMusicItem | null,
): RadioMusicItem[] {
  const shown = list.slice(0, MAX_NODES);
  if (!extra) return shown;
  const key = sceneNodeKey(extra);
  if (shown.some((station) => sceneNodeKey(station) === key)) return shown;
  if (shown.length >= MAX_NODES) shown[MAX_NODES - 1] = extra;
  else shown.push(extra);
  return shown;
}

/** The neighbour in a list, wrapping around; without a selection next is the first, previous the last. */
export function neighbour(
  list: readonly RadioMusicItem[],
  selectedKey: string | null,
  step: 1 | -1,
): RadioMusicItem | null {
  if (list.length === 0) return null;
  const index = selectedKey === null ? -1 : list.findIndex((s) => sceneNodeKey(s) === selectedKey);
  if (index < 0) return step === 1 ? list[0] : list[list.length - 1];
  return list[(index + step + list.length) % list.length];
}

export interface SearchPage {
  offset: number;
  data: RadioMusicItem[];
}

/** Pages in offset order, a station already listed dropped from a later page. */
export function mergePages(pages: readonly SearchPage[]): RadioMusicItem[] {
  const seen = new Set<string>();
  const merged: RadioMusicItem[] = [];
  for (const page of [...pages].sort((a, b) => a.offset - b.offset)) {
    for (const station of page.data) {
      if (seen.has(station.id)) continue;
      seen.add(station.id);
      merged.push(station);
    }
  }
  return merged;
}

export function trimQuery(text: string): string {
  return text.trim().slice(0, MAX_QUERY);
}
