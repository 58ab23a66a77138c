import { describe, expect, it } from 'vitest';
import { LyricParser, parseTime, timeToLrctime } from './lyric-parser';

const lines = (parser: LyricParser) => parser.getLyricItems().map(({ time, lrc }) => [time, lrc]);

describe('parsing', () => {
  it.each([
    [
      'tags side by side share the next text',
      '[00:05.00][00:01.00]X\n[00:03.00]Y',
      [
        [1, 'X'],
        [3, 'Y'],
        [5, 'X'],
      ],
    ],
    [
      'an untagged line belongs to the tag before it',
      '[00:01]A\nmore\n[00:02]B',
      [
        [1, 'A\nmore'],
        [2, 'B'],
      ],
    ],
    [
      'a blank-only piece gives an empty text',
      '[00:01] \n[00:02]B',
      [
        [1, ''],
        [2, 'B'],
      ],
    ],
    [
      'equal times keep text order',
      '[00:02]first\n[00:02]second\n[00:01]zero',
      [
        [1, 'zero'],
        [2, 'first'],
        [2, 'second'],
      ],
    ],
    [
      'hours and empty parts fold',
      '[1:02:03]h\n[:5]e',
      [
        [5, 'e'],
        [3723, 'h'],
      ],
    ],
    ['a malformed tag is dropped, not ordered', '[1.2.3]bad\n[00:01]A', [[1, 'A']]],
    [
      'CRLF and a byte-order mark',
      '\uFEFF[ti:T]\r\n[00:01.50]A\r\n[00:02]B\r\n',
      [
        [1.5, 'A'],
        [2, 'B'],
      ],
    ],
    [
      'text without tags becomes lines at 0',
      'one\r\ntwo',
      [
        [0, 'one'],
        [0, 'two'],
      ],
    ],
    ['empty text', '  \n ', []],
    ['meta only', '[ti:Song]\n[ar:Someone]', []],
    [
      'untimed text below meta tags',
      '[ti:Song]\none\n[x]',
      [
        [0, 'one'],
        [0, '[x]'],
      ],
    ],
  ])('%s', (_name, text, expected) => {
    const parser = new LyricParser(text);
    expect(lines(parser)).toEqual(expected);
    expect(parser.getLyricItems().map((line) => line.index)).toEqual(expected.map((_line, index) => index));
  });

  it('reads meta from the head only, splitting every tag at its first colon', () => {
    const parser = new LyricParser('[ti:Live: Tokyo]\n[offset:-250]\n[ti2]\n[00:01]A\n[ar:late]');
    expect(parser.getMeta()).toEqual({ ti: 'Live: Tokyo', offset: -0.25 });
    expect(lines(parser)).toEqual([[1, 'A\n[ar:late]']]);
  });
});

describe('position lookup', () => {
  const text = '[ti:Song]\n[offset:500]\n[00:01.00]A\n[00:03.00]B';

  it.each([
    [1.4, null],
    [1.5, 'A'],
    [3.49, 'A'],
    [3.5, 'B'],
    [999, 'B'],
  ])('a positive offset shifts lines later: at %s s', (time, expected) => {
    expect(new LyricParser(text).getPosition(time)?.lrc ?? null).toBe(expected);
  });

  it.each([
    ['negative', '[offset:-500]\n[00:01]A', 0.5, 'A'],
    ['not a number', '[offset:soon]\n[00:01]A', 5, null],
    ['none, equal times', '[00:01]A\n[00:01]B\n[00:02]C', 1.2, 'B'],
    ['none, before the first line', '[00:01]A', 0.99, null],
    ['untimed text', 'one\ntwo', 0, 'two'],
  ])('offset %s', (_name, lrc, time, expected) => {
    expect(new LyricParser(lrc).getPosition(time)?.lrc ?? null).toBe(expected);
  });
});

describe('translations', () => {
  it('pairs translated lines by exact time and marks the rest empty', () => {
    const parser = new LyricParser('[00:01]a\n[00:02]b\n[00:02.50]c', {
      translation: '[by:x]\n[00:01]甲\n[00:02.50]丙',
    });
    expect(parser.hasTranslation).toBe(true);
    expect(parser.getLyricItems().map((line) => line.translation)).toEqual(['甲', '', '丙']);
    expect(parser.getMeta()).toEqual({});
  });

  it('uses a lone translation as the lyric without merging it', () => {
    const parser = new LyricParser('', { translation: '[00:01]甲' });
    expect(lines(parser)).toEqual([[1, '甲']]);
    expect(parser.hasTranslation).toBe(false);
    expect(parser.getLyricItems()[0]).not.toHaveProperty('translation');
  });

  it('adds no translation field when the translation holds no line', () => {
    const parser = new LyricParser('[00:01]a', { translation: '   ' });
    expect(parser.hasTranslation).toBe(false);
    expect(parser.getLyricItems()[0]).not.toHaveProperty('translation');
  });
});

describe('time tags and text output', () => {
  it.each([
    ['[01:02.50]', 62.5],
    ['[1:02:03]', 3723],
    ['[00:00]', 0],
  ])('parseTime %s', (tag, seconds) => expect(parseTime(tag)).toBe(seconds));

  it.each([
    [62.5, '[01:02.50]'],
    [59.996, '[01:00.00]'],
    [0.004, '[00:00.00]'],
    [6000, '[100:00.00]'],
  ])('timeToLrctime %s', (seconds, tag) => expect(timeToLrctime(seconds)).toBe(tag));

  it('writes lines with or without tags, joined by CRLF', () => {
    const parser = new LyricParser('[00:01]A\n[00:02]B', { translation: '[00:02]乙' });
    expect(parser.toString()).toBe('[00:01.00] A\r\n[00:02.00] B');
    expect(parser.toString({ type: 'translation', withTimestamp: false })).toBe('\r\n乙');
  });

  it('keeps the item it was parsed for', () => {
    const item = { platform: 'p', id: '1' };
    expect(new LyricParser('[00:01]A', { musicItem: item }).musicItem).toBe(item);
  });
});
