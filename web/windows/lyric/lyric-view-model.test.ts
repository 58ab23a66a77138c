import { describe, expect, it } from 'vitest';
import {
  lineText,
  scrollTarget,
  smallerFont,
  largerFont,
  fontSizeOf,
  type LyricLineState,
} from './lyric-view-model';

const line = (index: number, time: number, lrc = `line ${index}`): LyricLineState => ({ index, time, lrc });

describe('lineText', () => {
  it.each([
    ['before any state', undefined, undefined, ''],
    ['no track', null, null, '暂无歌词'],
    ['track without lyric', { title: '晴天', artist: '周杰伦' }, null, '晴天 - 周杰伦'],
    ['track without artist', { title: '晴天' }, null, '晴天 - '],
    ['current line', { title: '晴天' }, line(0, 1, '故事的小黄花'), '故事的小黄花'],
    ['empty line stays empty', { title: '晴天' }, line(3, 1, ''), ''],
  ])('%s', (_name, item, current, expected) => {
    expect(lineText(item, current, '暂无歌词')).toBe(expected);
  });
});

describe('font size', () => {
  it.each([
    [13, 12, 15],
    [12, 12, 14],
    [80, 78, 80],
    [79, 77, 80],
  ])('%i steps down to %i and up to %i', (size, down, up) => {
    expect(smallerFont(size)).toBe(down);
    expect(largerFont(size)).toBe(up);
  });

  it('falls back to 54 for a stored null', () => {
    expect(fontSizeOf(null)).toBe(54);
    expect(fontSizeOf(48)).toBe(48);
  });
});

describe('scrollTarget', () => {
  // A 2,000 px line in an 800 px window, sung over 4 s.
  const lyric = [line(0, 10), line(1, 14), line(2, 20)];
  const at = (currentTime: number, current = lyric[0], full: LyricLineState[] | null = lyric) =>
    scrollTarget({ line: current, fullLyric: full, currentTime, contentWidth: 2000, containerWidth: 800 });

  it.each([
    ['at the start of the line', 10, { left: 0, animate: false }],
    ['until the sung part passes the middle', 10.79, { left: 0, animate: false }],
    ['just after it passes', 10.9, { left: -(2000 * 0.225 - 400) * 1.1, animate: true }],
    ['at its end position by about 3 s', 12.99, { left: -1200, animate: true }],
    ['never beyond the end', 13.9, { left: -1200, animate: true }],
  ])('%s', (_name, time, expected) => {
    const target = at(time)!;
    expect(target.animate).toBe(expected.animate);
    expect(target.left).toBeCloseTo(expected.left, 6);
  });

  it('gives the last line 5 s, and a next line that is not later too', () => {
    // 2.5 s into 5 s: half of 2,000 px sung, 600 px past the middle.
    expect(at(22.5, lyric[2])!.left).toBeCloseTo(-660, 6);
    expect(at(12.5, line(0, 10), [line(0, 10), line(1, 9)])!.left).toBeCloseTo(-660, 6);
  });

  it('leaves the text alone without a current line', () => {
    expect(at(11, null as unknown as LyricLineState)).toBeNull();
    expect(at(11, line(-1, 0))).toBeNull();
  });
});
