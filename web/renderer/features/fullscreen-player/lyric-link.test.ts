import { describe, expect, it } from 'vitest';
import { associatedLyricOf } from './lyric-link';

describe('associatedLyricOf', () => {
  const item = { platform: 'kw', id: 1 };
  it.each([
    [
      { rawLrc: '[00:01]a', translation: '[00:01]b' },
      { musicItem: item, rawLrc: '[00:01]a', translation: '[00:01]b' },
    ],
    [{ rawLrc: '[00:01]a' }, { musicItem: item, rawLrc: '[00:01]a' }],
    [{ translation: '[00:01]b' }, { musicItem: item, rawLrc: '[00:01]b' }],
    [{ rawLrc: '', translation: '' }, null],
    [null, null],
  ])('%j links %j', (answer, linked) => {
    expect(associatedLyricOf(item, answer)).toEqual(linked);
  });
});
