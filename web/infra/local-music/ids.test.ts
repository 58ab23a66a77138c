import { describe, expect, it } from 'vitest';
import { displayPathText, importTrackId, localTrackId } from './ids';

// Values worked out by hand from the two hashes over the path's UTF-16 code units.
function reference(path: string, start: number, step: (g: number, c: number, n: number) => bigint): string {
  const mask = 0xffffffffn;
  let h = 2166136261n;
  let g = BigInt(start);
  for (let n = 0; n < path.length; n++) {
    const c = BigInt(path.charCodeAt(n));
    h = ((h ^ c) * 16777619n) & mask;
    g = step(Number(g), Number(c), n) & mask;
  }
  return h.toString(16).padStart(8, '0') + g.toString(16).padStart(8, '0');
}

const paths = ['', '/m/a.mp3', '/音乐/歌 曲.flac', '/emoji/🎵.ogg', '/x'.repeat(500)];

describe('local ids', () => {
  it.each(paths)('localTrackId of %j follows the two 32-bit hashes', (path) => {
    const expected = reference(path, 560337771, (g, c) => (BigInt(g) ^ BigInt(c)) * 2246822507n);
    expect(localTrackId(path)).toBe(expected);
    expect(localTrackId(path)).toMatch(/^[0-9a-f]{16}$/);
  });

  it.each(paths)('importTrackId of %j mixes in the position', (path) => {
    const expected = reference(path, 522970236, (g, c, n) => (BigInt(g) ^ BigInt(c + n)) * 16777619n);
    expect(importTrackId(path)).toBe(expected);
  });

  it('gives the library and an import different ids for one file', () => {
    // The published FNV-1a test vector for "a".
    expect(localTrackId('a').slice(0, 8)).toBe('e40c292c');
    expect(importTrackId('/m/a.mp3').slice(0, 8)).toBe(localTrackId('/m/a.mp3').slice(0, 8));
    expect(importTrackId('/m/a.mp3')).not.toBe(localTrackId('/m/a.mp3'));
  });

  it('shows escaped bytes of a name as replacement characters', () => {
    expect(displayPathText('/m/caf\uEFE9.mp3')).toBe('/m/caf\uFFFD.mp3');
    expect(displayPathText('/m/歌.mp3')).toBe('/m/歌.mp3');
  });
});
