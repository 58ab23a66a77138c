import { describe, expect, it } from 'vitest';
import { currentHistoryIndex, nextNavFlags, type NavAction } from './nav-history';

describe('back and forward', () => {
  it('follows a walk through the history', () => {
    const walk: Array<[NavAction, number, boolean, boolean]> = [
      ['REPLACE', 0, false, false], // start-up redirect
      ['PUSH', 1, true, false],
      ['PUSH', 2, true, false],
      ['POP', 1, true, true], // back
      ['POP', 0, false, true], // back
      ['POP', 1, true, true], // forward
      ['PUSH', 2, true, false], // a new page drops the entry that was ahead
      ['REPLACE', 2, true, false],
    ];
    let furthest = 0;
    for (const [action, index, back, forward] of walk) {
      const flags = nextNavFlags(furthest, action, index);
      expect([action, index, flags.canGoBack, flags.canGoForward]).toEqual([action, index, back, forward]);
      furthest = flags.furthest;
    }
  });

  it('reads the index only from a router entry', () => {
    expect(currentHistoryIndex({ idx: 3, key: 'k' })).toBe(3);
    expect(currentHistoryIndex(null)).toBeNull();
    expect(currentHistoryIndex({ idx: '3' })).toBeNull();
  });
});
