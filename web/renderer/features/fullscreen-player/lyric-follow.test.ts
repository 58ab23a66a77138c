import { describe, expect, it } from 'vitest';
import { centredScrollTop, isDrag } from './lyric-follow';

describe('lyric view following', () => {
  it.each([
    [4, false],
    [5, false],
    [6, true],
    [-6, true],
  ])('a press moved by %i px is a drag: %s', (distance, drag) => {
    expect(isDrag(100, 100 + distance)).toBe(drag);
  });

  it('puts the line centre at the view centre', () => {
    expect(centredScrollTop(500, 40, 400)).toBe(320);
  });
});
