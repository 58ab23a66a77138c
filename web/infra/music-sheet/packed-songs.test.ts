import { describe, expect, it } from 'vitest';
import { PackedSongs } from './packed-songs';
import { Slicer } from './slicer';

const song = (id: number) => ({ platform: 'kw', id: String(id), title: `歌 ${id}`, types: [], _types: {} });
const text = (ids: number[]) => JSON.stringify(ids.map(song));

function packed(): PackedSongs {
  const list = new PackedSongs();
  list.pushText(text([1, 2, 3]), 3);
  list.pushItems([song(4)]);
  list.pushText(text([]), 0);
  list.pushText(text([5, 6]), 2);
  return list;
}

describe('songs kept packed', () => {
  it('counts every part and unpacks them in order, texts and objects alike', async () => {
    const list = packed();
    expect(list.length).toBe(6);
    expect(await list.unpack()).toEqual([1, 2, 3, 4, 5, 6].map(song));
  });

  it.each([
    [0, []],
    [2, [1, 2]],
    [4, [1, 2, 3, 4]],
    [5, [1, 2, 3, 4, 5]],
    [99, [1, 2, 3, 4, 5, 6]],
  ])('unpacks only the first %i', async (limit, ids) => {
    expect(await packed().unpack(limit)).toEqual(ids.map(song));
  });

  it('hands the thread back between parts once a slice has used its time', async () => {
    let turns = 0;
    const slicer = new Slicer({ budgetMs: 0, yieldTurn: async () => void (turns += 1) });
    expect(await packed().unpack(Infinity, slicer)).toHaveLength(6);
    expect(turns).toBeGreaterThanOrEqual(3);
  });

  it('refuses a part that is not a list of songs', async () => {
    const list = new PackedSongs();
    list.pushText('{"platform":"kw"}', 1);
    await expect(list.unpack()).rejects.toThrow('a packed part is not a list of songs');
  });
});
