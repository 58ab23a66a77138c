import { describe, expect, it } from 'vitest';
import type { PluginDelegate } from '@web/sources/plugin-manager';
import {
  buildSourceGroups,
  dropOutcome,
  installDistinction,
  moveGroup,
  planOrder,
  planSwitch,
} from './source-groups';

function delegate(sourceHash: string, key: string, extra: Partial<PluginDelegate> = {}): PluginDelegate {
  return {
    platform: `${sourceHash}-${key}`,
    lxSourceKey: key,
    sourceName: `音源${sourceHash}`,
    supportedMethod: ['getMediaSource'],
    hash: `${sourceHash}:${key}`,
    sourceHash,
    path: `/p/${sourceHash}.js`,
    ...extra,
  };
}

const local: PluginDelegate = {
  platform: '本地',
  supportedMethod: ['getLyric'],
  hash: '本地',
  sourceHash: '',
  path: '',
};
const list = [
  local,
  delegate('A', 'kw', { version: '1.0', supportedMethod: ['getMediaSource', 'search'] }),
  delegate('A', 'tx'),
  delegate('B', 'wy', { sourceName: '', srcUrl: 'https://b/b.js' }),
  delegate('C', 'bili'),
];

describe('source groups', () => {
  it('carries where a script came from, and why the app switched it off only while it is off', () => {
    const off = { enabled: false, disabledReason: 'unresponsive' };
    const meta = { 'A:kw': { ...off, installOrigin: 'https://a.example.org' }, 'A:tx': off };
    const [a] = buildSourceGroups(list, meta, '');
    expect([a.installOrigin, a.disabledReason]).toEqual(['https://a.example.org', 'unresponsive']);
    const [back] = buildSourceGroups(list, { 'A:kw': { ...meta['A:kw'], enabled: true } }, '');
    expect(back.disabledReason).toBeUndefined();
  });

  it.each([
    [
      'a file and a day',
      { installedFrom: 'my音源.js', installedAt: new Date(2026, 11, 16, 23, 59).getTime() },
      'my音源.js · 2026-12-16',
    ],
    ['an address alone', { installedFrom: 'https://a.example.org/a.js' }, 'https://a.example.org/a.js'],
    ['nothing recorded (installed before this was kept)', {}, ''],
    ['hand-edited values of the wrong type', { installedFrom: 7, installedAt: 'yesterday' }, ''],
  ])('tells a script apart by %s', (_case, stored, text) => {
    const [a] = buildSourceGroups(list, { 'A:kw': stored as Record<string, unknown> }, '');
    expect(installDistinction(a)).toBe(text);
  });

  it('groups a script’s sources into one card and leaves the local source out', () => {
    const groups = buildSourceGroups(list, {}, '');
    expect(groups.map((g) => [g.key, g.name, g.platformNames])).toEqual([
      ['A', '音源A', ['酷我音乐', 'QQ音乐']],
      ['B', '自定义音源', ['网易云音乐']],
      ['C', '音源C', ['B站']],
    ]);
    expect(groups[0].supportedMethods).toEqual(['getMediaSource', 'search']);
    expect(groups[1].srcUrl).toBe('https://b/b.js');
  });

  it('puts the active script first, then orders by the smallest order of its sources', () => {
    const meta = { 'A:kw': { order: 30 }, 'A:tx': { order: 5 }, 'B:wy': { order: 10 } };
    expect(buildSourceGroups(list, meta, '').map((g) => [g.key, g.order])).toEqual([
      ['A', 5],
      ['B', 10],
      ['C', 999999],
    ]);
    expect(buildSourceGroups(list, meta, 'C').map((g) => g.key)).toEqual(['C', 'A', 'B']);
  });

  it('a script with every source off is neither enabled nor active', () => {
    const meta = { 'A:kw': { enabled: false }, 'A:tx': { enabled: false } };
    const [a] = buildSourceGroups(list, meta, 'A').filter((g) => g.key === 'A');
    expect(a).toMatchObject({ enabled: false, isActive: false });
  });

  it('switching a second script on turns off every other script’s sources', () => {
    const groups = buildSourceGroups(list, {}, 'A');
    const b = groups.find((g) => g.key === 'B')!;
    expect(planSwitch(groups, b, true, 'A')).toEqual({
      activeHash: 'B',
      changes: [
        { hash: 'A:kw', meta: { enabled: false } },
        { hash: 'A:tx', meta: { enabled: false } },
        { hash: 'B:wy', meta: { enabled: true } },
        { hash: 'C:bili', meta: { enabled: false } },
      ],
    });
  });

  it.each([
    ['the active script leaves none active', 'B', ''],
    ['another script keeps the active one', 'A', 'A'],
  ])('switching off %s', (_, active, expected) => {
    const groups = buildSourceGroups(list, {}, active);
    const b = groups.find((g) => g.key === 'B')!;
    expect(planSwitch(groups, b, false, active)).toEqual({
      activeHash: expected,
      changes: [{ hash: 'B:wy', meta: { enabled: false } }],
    });
  });

  // The active script stays first whatever is dropped on it.
  it.each([
    ['a drop onto the active script lands after it', 'A', 2, 0, { order: ['A', 'C', 'B'], landed: 1 }],
    ['a drop of its neighbour onto it moves nothing', 'A', 1, 0, null],
    ['the active script dropped further down moves nothing', 'A', 0, 2, null],
    ['without an active script the first place is free', '', 2, 0, { order: ['C', 'A', 'B'], landed: 0 }],
  ])('%s', (_, active, from, to, expected) => {
    const outcome = dropOutcome(buildSourceGroups(list, {}, active), from, to);
    expect(outcome && { order: outcome.order.map((g) => g.key), landed: outcome.landed }).toEqual(expected);
  });

  it('reordering three groups gives their sources orders 0, 10 and 20', () => {
    const moved = moveGroup(buildSourceGroups(list, {}, ''), 2, 0);
    expect(planOrder(moved)).toEqual([
      { hash: 'C:bili', meta: { order: 0 } },
      { hash: 'A:kw', meta: { order: 10 } },
      { hash: 'A:tx', meta: { order: 10 } },
      { hash: 'B:wy', meta: { order: 20 } },
    ]);
  });
});
