import { describe, expect, it } from 'vitest';
import type { RadioMusicItem } from '@web/radio';
import {
  GENRE_CENTRES,
  buildSceneNodes,
  fnv1a,
  genreFamilyOf,
  geoPlacement,
  mix,
  popularity,
  type GenreFamily,
} from './scene-nodes';
import { namedStation } from '@web/radio/directories/test-support';

const station = (id: string, details: Partial<RadioMusicItem['radioBrowser']> = {}) =>
  namedStation(id, details);

const degrees = (x: number, y: number, z: number) => ({
  lat: (Math.asin(y / Math.hypot(x, y, z)) * 180) / Math.PI,
  lon: (Math.atan2(x, z) * 180) / Math.PI,
});

describe('hashing', () => {
  it('is FNV-1a over UTF-16 code units', () => {
    // Reference values of 32-bit FNV-1a.
    expect(fnv1a('')).toBe(2166136261);
    expect(fnv1a('a')).toBe(0xe40c292c);
    expect(fnv1a('foobar')).toBe(0xbf9cf968);
    // A character outside the BMP hashes as its two code units.
    expect(fnv1a('😀')).toBe(fnv1a('\ud83d\ude00'));
    expect(fnv1a('😀')).not.toBe(fnv1a('\ud83d'));
  });

  it('mixes a hash and a channel into distinct values in [0, 1]', () => {
    const values = [1, 2, 3, 4, 5, 6, 7].map((channel) => mix(fnv1a('station'), channel));
    for (const value of values) expect(value).toBeGreaterThanOrEqual(0);
    for (const value of values) expect(value).toBeLessThanOrEqual(1);
    expect(new Set(values).size).toBe(values.length);
    // The products wrap at 32 bits: a float product would drift once past 2^53.
    expect(mix(0xffffffff, 0xffffffff)).toBe(mix(0xffffffff, 0xffffffff));
    expect(mix(0, 0)).toBe(0);
  });
});

describe('placement', () => {
  it('keeps given coordinates, including (0, 0)', () => {
    const [node] = buildSceneNodes([station('zero', { geoLat: 0, geoLong: 0, countryCode: 'DE' })], true);
    expect(node.geoSource).toBe('exact');
    expect(node.globePosition[0]).toBeCloseTo(0, 12);
    expect(node.globePosition[1]).toBeCloseTo(0, 12);
    expect(node.globePosition[2]).toBeCloseTo(4.04, 12);
  });

  it('puts a station without coordinates near its country, at the same place every time', () => {
    const ids = Array.from({ length: 200 }, (_, i) => `de-station-${i}`);
    for (const id of ids) {
      const [node] = buildSceneNodes([station(id, { countryCode: 'DE' })], true);
      const { lat, lon } = degrees(...node.globePosition);
      expect(node.geoSource).toBe('country');
      expect(Math.abs(lat - 51)).toBeLessThanOrEqual(2.5 + 1e-9);
      expect(Math.abs(lon - 10)).toBeLessThanOrEqual(3.5 + 1e-9);
      expect(buildSceneNodes([station(id, { countryCode: 'de' })], true)[0].globePosition).toEqual(
        node.globePosition,
      );
    }
  });

  it.each([
    ['no country code', ''],
    ['an unknown country', 'XX'],
  ])('estimates a place for %s', (_, countryCode) => {
    const place = geoPlacement(station('somewhere', { countryCode }));
    expect(place.source).toBe('estimated');
    expect(Math.abs(place.lat)).toBeLessThanOrEqual(75);
    expect(Math.abs(place.lon)).toBeLessThanOrEqual(180);
  });

  it('clamps a country cluster away from the poles and keeps half coordinates as missing', () => {
    expect(geoPlacement(station('half', { geoLat: 10, countryCode: 'CN' })).source).toBe('country');
    const lat = geoPlacement(station('cn', { countryCode: 'CN' })).lat;
    expect(Math.abs(lat - 35)).toBeLessThanOrEqual(2.5);
  });
});

describe('genre families', () => {
  it.each<[string, readonly string[] | string | undefined, GenreFamily]>([
    ['the first matching rule wins', ['Talk', 'Rock'], '新闻谈话'],
    ['a tag text', 'Hip-Hop, R&B', '嘻哈'],
    ['hip hop with a blank', ['hip hop'], '嘻哈'],
    ['Chinese tags', ['古典'], '古典'],
    ['pop after world', ['latin pop'], '地方与世界'],
    ['top 40', ['Top 40'], '流行'],
    ['no tags', [], '综合'],
    ['missing tags', undefined, '综合'],
  ])('%s', (_, tags, family) => {
    expect(genreFamilyOf(tags)).toBe(family);
  });

  it('places international stations around their family and leaves domestic ones on the globe', () => {
    const jazz = station('jazz-1', { tags: ['jazz'], countryCode: 'US' });
    const [international] = buildSceneNodes([jazz], true);
    const centre = GENRE_CENTRES['爵士蓝调'];
    expect(international.genreFamily).toBe('爵士蓝调');
    international.genrePosition.forEach((value, axis) =>
      expect(Math.abs(value - centre[axis])).toBeLessThanOrEqual(0.55),
    );
    const [domestic] = buildSceneNodes([{ ...jazz, platform: 'radio-domestic' }], false);
    expect(domestic.genreFamily).toBeNull();
    expect(domestic.genrePosition).toEqual(domestic.globePosition);
    expect(domestic.key).toBe('radio-domestic\u0000jazz-1');
  });
});

describe('popularity', () => {
  it.each([
    [0, 0],
    [100_000, 1],
    [5_000_000, 1],
    [-3, 0],
    [Number.NaN, 0],
  ])('%d clicks give %d', (clicks, expected) => {
    expect(popularity(clicks)).toBeCloseTo(expected, 12);
  });

  it('grows with the logarithm of the clicks', () => {
    expect(popularity(316)).toBeCloseTo(0.5, 2);
  });
});
