import { describe, expect, it } from 'vitest';
import { lyricFileName, offsetLabel } from './lyric-settings-format';

describe('lyric settings texts', () => {
  it.each([
    ['a/b:c', 'lrc', 'a_b_c.lrc'],
    ['x\\y*z?"<>|', 'txt', 'x_y_z_____.txt'],
    [undefined, 'lrc', 'lyrics.lrc'],
    ['', 'txt', 'lyrics.txt'],
  ] as const)('%s as %s is saved as %s', (title, extension, name) => {
    expect(lyricFileName(title, extension)).toBe(name);
  });

  it.each([
    [0, null],
    [1.5, '+1.5s'],
    [-0.5, '-0.5s'],
    [5, '+5.0s'],
  ])('offset %d reads %s', (seconds, label) => {
    expect(offsetLabel(seconds)).toBe(label);
  });
});
