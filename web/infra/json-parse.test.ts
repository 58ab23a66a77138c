import { describe, expect, it } from 'vitest';
import { JsonDepthError, isCutOffJson, parseJsonKeepingIds } from './json-parse';

describe('parseJsonKeepingIds', () => {
  it.each([
    // Only whole integers are ids: a fraction's or an exponent's digits stay a number's.
    [
      '[1.12345678901234567890,1e-12345678901234567890,12345678901234567890.5]',
      [1.1234567890123457, 0, 12345678901234567000],
    ],
    ['[9007199254740993,9007199254740991]', ['9007199254740993', 9007199254740991]],
    [
      '{"a":"[[[12345678901234567890","b":[12345678901234567891]}',
      { a: '[[[12345678901234567890', b: ['12345678901234567891'] },
    ],
  ])('parses %s', (text, expected) => {
    expect(parseJsonKeepingIds(text)).toEqual(expected);
  });

  it('refuses nesting past the depth before parsing, brackets in strings not counted', () => {
    expect(parseJsonKeepingIds('[[["]]]]]]"]]]', { maxDepth: 3 })).toEqual([[[']]]]]]']]]);
    expect(() => parseJsonKeepingIds('[[[[]]]]', { maxDepth: 3 })).toThrow(JsonDepthError);
    const deep = '['.repeat(200_000) + ']'.repeat(200_000);
    expect(() => parseJsonKeepingIds(deep, { maxDepth: 64 })).toThrow(JsonDepthError);
  });

  it('leaves broken text to JSON.parse', () => {
    expect(() => parseJsonKeepingIds('{"a":"12345678901234567890')).toThrow(SyntaxError);
  });
});

describe('isCutOffJson', () => {
  const whole = '{"a":[1,-2.5e+3,true,null,"x\\"\\u00e9y"],"b":{}}';
  it('takes every proper start of a document as cut off', () => {
    for (let end = 1; end < whole.length; end += 1) expect(isCutOffJson(whole.slice(0, end))).toBe(true);
  });
  it.each([
    ['the whole document', whole],
    ['a document with more after it', `${whole} x`],
    ['two documents', `${whole}${whole}`],
    ['NaN', '{"a":NaN'],
    ['Infinity', '{"a":Infinity'],
    ['a login page', '<!DOCTYPE html><html>'],
    ['NUL bytes', '{\0\0'],
    ['a bad escape', '{"a\\q'],
    ['a raw line break in a string', '{"a\n'],
    ['nothing', '  '],
    ['a closer of the wrong kind', '{"a":[1}'],
  ])('does not take %s as cut off', (_, text) => {
    expect(isCutOffJson(text)).toBe(false);
  });
});
