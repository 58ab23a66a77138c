import { describe, expect, it } from 'vitest';
import { SongMap } from './song-map';

const SONGS = 100_000;

// A small generator of its own, so that the ids are the same in every run.
function randomIds(alphabet: string, length: number): (i: number) => string {
  let state = 0x2545f491;
  return () => {
    let id = '';
    for (let k = 0; k < length; k += 1) {
      state = Math.imul(state ^ (state >>> 15), 0x2c1b3c6d) + 0x6d2b79f5;
      id += alphabet[(state >>> 8) % alphabet.length];
    }
    return id;
  };
}

describe('SongMap', () => {
  it.each([
    ['numbered ids, counted down', (i: number) => `song-${SONGS - 1 - i}`],
    ['plain numbers', (i: number) => String(1_000_000 + i)],
    ['hex ids', randomIds('0123456789abcdef', 32)],
    ['mixed-case ids', randomIds('0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ', 14)],
  ])('keeps the parts of %s small and growing at different moments', (_, idOf) => {
    const songs = new SongMap<number>();
    const parts = new Map<Map<string, number>, number>();
    // What the parts that grow (reach a power of two) within each 64 songs copy between them.
    const copied = new Map<number, number>();
    for (let i = 0; i < SONGS; i += 1) {
      songs.set('qq', idOf(i), i);
      if ((i & 63) !== 63 && i !== SONGS - 1) continue;
      for (const [, part] of songs.groups()) {
        const before = parts.get(part) ?? 0;
        if (before > 0 && Math.clz32(before) !== Math.clz32(part.size))
          copied.set(i, (copied.get(i) ?? 0) + before);
        parts.set(part, part.size);
      }
    }
    const sizes = [...parts.values()];
    expect(sizes.reduce((sum, size) => sum + size, 0)).toBe(SONGS);
    expect(Math.max(...sizes)).toBeLessThanOrEqual(4096);
    // A growth copies the part whole: several at once would hold the window as long as one big map.
    expect(Math.max(...copied.values())).toBeLessThanOrEqual(4096);
  });

  it('finds, replaces and deletes a song by platform and id, numbers as their text', () => {
    const songs = new SongMap<string>();
    songs.set('qq', 7, 'a');
    songs.set('kg', '7', 'b');
    songs.set('qq', '7', 'c');
    expect([songs.get('qq', '7'), songs.get('kg', 7), songs.has('wy', 7)]).toEqual(['c', 'b', false]);
    songs.delete('qq', 7);
    expect([songs.has('qq', '7'), songs.get('kg', '7')]).toEqual([false, 'b']);
  });
});
