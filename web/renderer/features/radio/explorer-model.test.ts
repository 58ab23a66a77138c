import { describe, expect, it } from 'vitest';
import type { RadioMusicItem } from '@web/radio';
import {
  baseFilters,
  chipScope,
  chipsOf,
  directoryFilters,
  mergePages,
  neighbour,
  sceneStations,
} from './explorer-model';
import { namedStation } from '@web/radio/directories/test-support';

const station = (id: string) => namedStation(id);
const ids = (list: RadioMusicItem[]) => list.map((s) => s.id);
const keyOf = (id: string) => `radio-browser\u0000${id}`;

describe('chips and filters', () => {
  it('lists the domestic categories in the catalogue order with network last', () => {
    const chips = chipsOf('domestic', (key) => key);
    expect(chips.map((c) => c.key)).toEqual([
      'all',
      ...['music', 'traffic', 'economy', 'arts', 'city', 'sports', 'bilingual', 'general'],
      ...['life', 'travel', 'folk', 'dialect', 'news', 'network'],
    ]);
    expect(chips[1].label).toBe('radio.category_music');
    expect(chipsOf('international', (key) => key).map((c) => c.label)).toHaveLength(12);
  });

  it('builds the directory filters from the settings and a genre chip', () => {
    const base = baseFilters({ countryCode: 'de', language: ' german ', bitrate: '192' });
    expect(base).toMatchObject({ countryCode: 'DE', language: 'german', bitrateMin: 192 });
    expect(directoryFilters(base, '嘻哈')).toEqual({ ...base, tag: 'hip hop' });
    expect(directoryFilters(base, 'all')).toEqual(base);
    const none = baseFilters({ countryCode: 'nowhere', language: 7, bitrate: 'bogus' });
    expect(none).toMatchObject({ countryCode: undefined, language: undefined, bitrateMin: undefined });
  });

  it.each([
    ['domestic', 'music', '广东', '', '广东'],
    ['domestic', 'music', '', '', '全国'],
    ['domestic', 'network', '广东', '', ''],
    ['international', '摇滚', '', 'HK', '中国香港'],
    ['international', 'all', '', '', '全球'],
  ] as const)('a %s %s panel names its scope', (mode, chip, region, country, scope) => {
    expect(chipScope(mode, chip, region, country)).toBe(scope);
  });
});

describe('scene stations and navigation', () => {
  const many = Array.from({ length: 230 }, (_, i) => station(`s${i}`));

  it('shows the first 220, a chosen outside station taking the last place', () => {
    expect(sceneStations(many, null)).toHaveLength(220);
    const withExtra = sceneStations(many, station('fav'));
    expect(withExtra).toHaveLength(220);
    expect(withExtra[219].id).toBe('fav');
    expect(withExtra[218].id).toBe('s218');
    expect(ids(sceneStations(many.slice(0, 2), station('fav')))).toEqual(['s0', 's1', 'fav']);
    expect(ids(sceneStations(many.slice(0, 2), station('s1')))).toEqual(['s0', 's1']);
  });

  it.each([
    [null, 1, 'a'],
    [null, -1, 'c'],
    ['a', -1, 'c'],
    ['c', 1, 'a'],
    ['b', 1, 'c'],
    ['gone', 1, 'a'],
  ] as const)('from %s a step of %i reaches %s', (selected, step, expected) => {
    const list = ['a', 'b', 'c'].map(station);
    expect(neighbour(list, selected && keyOf(selected), step)?.id).toBe(expected);
  });

  it('merges search pages in offset order without repeats', () => {
    const merged = mergePages([
      { offset: 40, data: [station('c'), station('b')] },
      { offset: 0, data: [station('a'), station('b')] },
    ]);
    expect(ids(merged)).toEqual(['a', 'b', 'c']);
  });
});
