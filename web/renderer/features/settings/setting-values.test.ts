import { describe, expect, it } from 'vitest';
import {
  clampFontSize,
  deviceIdOf,
  hideableNavItems,
  knownStartupPage,
  shownFontSize,
  typedFontSize,
} from './setting-values';

describe('settings values', () => {
  it.each([
    ['12', 12],
    ['80', 80],
    ['33.5', 33.5],
    ['90', null],
    ['11', null],
    ['', null],
    ['abc', null],
  ])('a typed font size %j stores %j', (text, stored) => {
    expect(typedFontSize(text)).toBe(stored);
  });

  it('steps within 12..80 and shows the default table size when none is stored', () => {
    expect(clampFontSize(11)).toBe(12);
    expect(clampFontSize(81)).toBe(80);
    expect(shownFontSize(null)).toBe(48);
    expect(shownFontSize(30)).toBe(30);
  });

  it.each([
    ['settings', 'favorite'],
    [undefined, 'favorite'],
    ['radio', 'radio'],
    ['local-music', 'local-music'],
  ])('a stored start page %j shows as %j', (stored, shown) => {
    expect(knownStartupPage(stored)).toBe(shown);
  });

  it('keeps only the sidebar entries that may be hidden', () => {
    expect(hideableNavItems(['radio', 'toplist', 3, 'netease-recommend'])).toEqual([
      'radio',
      'netease-recommend',
    ]);
    expect(hideableNavItems('radio')).toEqual([]);
  });

  it('reads the stored output device id, else the default entry', () => {
    expect(deviceIdOf({ deviceId: 'abc', label: 'x', groupId: 'g' })).toBe('abc');
    expect(deviceIdOf(null)).toBe('default');
  });
});
