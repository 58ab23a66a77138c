import { describe, expect, it } from 'vitest';
import type { MusicItem } from '@infra/music-sheet';
import { shownLength } from './track-length';

const song = (platform: string, duration?: number) =>
  ({ platform, id: '1', title: 't', duration }) as MusicItem;

describe('the length the player shows', () => {
  it.each([
    ['the library length over a smaller guess', 3.51, song('本地', 725), 725],
    ['the library length while the element knows none', NaN, song('本地', 725), 725],
    ['the library length over an endless stream guess', Infinity, song('本地', 725), 725],
    ['a longer element length', 800, song('本地', 725), 800],
    ['the element length without a library length', 3.51, song('本地'), 3.51],
    ['the element length of an online song', 30, song('kw', 240), 30],
    ['the element length with no song', 12, null, 12],
  ])('%s', (_, element, item, shown) => {
    expect(shownLength(element, item)).toBe(shown);
  });
});
