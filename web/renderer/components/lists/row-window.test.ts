import { describe, expect, it } from 'vitest';
import { rowWindow } from './row-window';

describe('rowWindow', () => {
  const base = { viewportHeight: 480, rowHeight: 48, overscan: 96, count: 100_000 };
  it.each<[string, number, number, { start: number; end: number }]>([
    ['list top at the viewport top', 0, 100_000, { start: 0, end: 12 }],
    ['list starting below the viewport top', -300, 100_000, { start: 0, end: 6 }],
    ['list entirely below the viewport', -700, 100_000, { start: 0, end: 0 }],
    ['scrolled into the middle, part rows at both edges', 48_010, 100_000, { start: 998, end: 1013 }],
    ['scrolled to the end', 4_799_520, 100_000, { start: 99_988, end: 100_000 }],
    ['a short list ends the window', 0, 5, { start: 0, end: 5 }],
    ['scrolled past a list that shrank', 48_000, 20, { start: 20, end: 20 }],
    ['an empty list', 0, 0, { start: 0, end: 0 }],
  ])('%s', (_name, offset, count, expected) => {
    expect(rowWindow({ ...base, offset, count })).toEqual(expected);
  });
});
