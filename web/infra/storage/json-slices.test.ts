import { describe, expect, it } from 'vitest';
import { JsonObjectAssembler, sliceJsonObject, type JsonSlice } from './json-slices';

// Slices with pieces of at most a few characters, so that every long member is cut many times.
function reassemble(text: string, partChars = 4): Record<string, unknown> {
  const slices: JsonSlice[] = [];
  sliceJsonObject(text, (slice) => slices.push(slice), partChars);
  const assembler = new JsonObjectAssembler();
  for (const slice of slices) assembler.take(slice);
  return assembler.finish();
}

describe('sliceJsonObject and JsonObjectAssembler', () => {
  it.each([
    ['an empty object', ' { } '],
    ['scalars of every kind', '{"a":1,"b":-2.5e3,"c":true,"d":null,"e":"x","f":false}'],
    [
      'long lists and maps cut between entries',
      '{"relations":[{"sheetId":"s","musicId":"1"},{"sheetId":"s","musicId":"2"},3,[4,[5]],"six"],' +
        '"items":{"a\\u0000b":{"raw":"{\\"x\\":[1,2]}"},"k,]}":{"t":"a \\" , ] } b"},"n":[]},"starred":[]}',
    ],
    ['white space everywhere', '\n{ "a" : [ 1 ,\n 2 , 3 ] ,\t"b" : { "c" : { } , "d" : [ ] } }\n'],
    [
      'a later duplicate key wins, in its first place',
      '{"a":[1,2,3,4,5,6],"b":1,"a":[7,8,9,10,11],"c":{"x":1},"c":2}',
    ],
    [
      'keys JSON gives as own keys',
      '{"__proto__":{"polluted":true},"items":{"__proto__":[1],"b":2,"c":3,"d":4}}',
    ],
    ['integer-like keys in their JSON order', '{"items":{"b":1,"2":2,"a":3,"1":4,"c":5}}'],
  ])('gives what JSON.parse gives: %s', (_name, text) => {
    const expected = JSON.parse(text);
    for (const partChars of [1, 4, 1 << 18]) {
      const value = reassemble(text, partChars);
      expect(value).toStrictEqual(expected);
      expect(Object.keys(value)).toEqual(Object.keys(expected));
      expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
    }
  });

  it.each([
    ['a trailing comma in a cut list', '{"a":[1,2,3,4,5,]}'],
    ['two commas', '{"a":[1,2,,3,4,5]}'],
    ['a mismatched bracket', '{"a":[1,2,3}}'],
    ['an unterminated string', '{"a":["1,2,3]}'],
    ['text after the object', '{"a":1} x'],
    ['a bad literal', '{"a":tru}'],
    ['a bad number inside a cut list', '{"a":[1,2,3,4,05,6]}'],
    ['a missing value', '{"a":}'],
    ['a missing colon', '{"a" 1}'],
    ['an empty text', ''],
  ])('refuses what JSON.parse refuses: %s', (_name, text) => {
    expect(() => JSON.parse(text)).toThrow();
    expect(() => reassemble(text, 2)).toThrow();
  });

  it('leaves a document that is not an object to the reader that judges it whole', () => {
    expect(() => reassemble('[1,2]')).toThrow();
    expect(() => reassemble('"text"')).toThrow();
  });
});
