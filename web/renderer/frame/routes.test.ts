import { describe, expect, it } from 'vitest';
import { ROUTE_NAMES, firstSegment, routePath, routePattern, startupPagePath } from './routes';

describe('route table', () => {
  it.each([
    ['Toplist', {}, '/toplist'],
    ['ToplistDetail', { platform: 'kw' }, '/toplist-detail/kw'],
    ['Search', { query: 'a b' }, '/search/a%20b'],
    ['Search', { query: '周杰伦/晴天?#' }, '/search/%E5%91%A8%E6%9D%B0%E4%BC%A6%2F%E6%99%B4%E5%A4%A9%3F%23'],
    ['MusicSheet', { platform: 'wy', id: 123 }, '/musicsheet/wy/123'],
    ['LocalSheet', { id: 'favorite' }, '/local-sheet/favorite'],
    ['Album', { platform: 'tx', id: 'x/y' }, '/album/tx/x%2Fy'],
  ] as const)('builds %s with %o as %s', (name, params, path) => {
    expect(routePath(name, params)).toBe(path);
  });

  it('refuses a path without a required parameter', () => {
    expect(() => routePath('Artist', { platform: 'kw' })).toThrow('id');
  });

  it('gives every route a distinct segment and a pattern naming its parameters', () => {
    const segments = ROUTE_NAMES.map((name) => routePattern(name).split('/')[0]);
    expect(new Set(segments).size).toBe(16);
    expect(routePattern('MusicSheet')).toBe('musicsheet/:platform/:id');
    expect(routePattern('Radio')).toBe('radio');
  });

  it('marks the active entry by the first segment', () => {
    expect(firstSegment('/search/abc')).toBe('search');
    expect(firstSegment('/')).toBe('');
  });
});

describe('start-up page', () => {
  it.each([
    ['favorite', '/local-sheet/favorite'],
    ['local-music', '/local-music'],
    ['recently-played', '/recently-played'],
    ['toplist', '/toplist'],
    ['recommend-sheets', '/recommend-sheets'],
    ['netease-recommend', '/netease-recommend'],
    ['radio', '/radio'],
    ['setting', '/local-sheet/favorite'],
    [undefined, '/local-sheet/favorite'],
    [42, '/local-sheet/favorite'],
  ])('%s leads to %s', (stored, path) => {
    expect(startupPagePath(stored)).toBe(path);
  });
});
