import { describe, expect, it } from 'vitest';
import { partialPathFor } from './file-functions';

const bytes = (text: string) => new TextEncoder().encode(text).length;
const nameOf = (path: string) => path.slice(path.lastIndexOf('/') + 1);

describe('partialPathFor', () => {
  it('adds its suffix beside the target when the name has room', () => {
    expect(partialPathFor('/data/ulvo-player-data/sheet.json')).toBe(
      '/data/ulvo-player-data/sheet.json.part',
    );
  });

  it.each([
    ['an ASCII name of 255 bytes', 'n'.repeat(255)],
    ['an ASCII name of 251 bytes', 'n'.repeat(251)],
    ['a name of three-byte characters', '歌'.repeat(85)],
    ['a name of four-byte characters', '🎵'.repeat(63)],
  ])('keeps %s within 255 bytes, cutting whole characters', (_, name) => {
    const partial = partialPathFor(`/data/${name}`);
    expect(partial.startsWith('/data/')).toBe(true);
    expect(partial.endsWith('.part')).toBe(true);
    expect(bytes(nameOf(partial))).toBeLessThanOrEqual(255);
    expect(name.startsWith(nameOf(partial).slice(0, -'.part'.length))).toBe(true);
    expect(nameOf(partial)).not.toMatch(/[\uD800-\uDFFF](?![\uDC00-\uDFFF])/u);
  });
});
