import { describe, expect, it } from 'vitest';
import { filterRelations, mapRelations, RelationList, relationsOf } from './relation-list';
import { Slicer } from './slicer';
import { relations } from './test-support';

// Yields after every step: the lists must come out the same however the work is cut.
const slicer = () => new Slicer({ budgetMs: 0, checkEvery: 1, yieldTurn: async () => {} });
const ids = (list: RelationList) => list.toArray().map((r) => r.musicId);

describe('RelationList', () => {
  it('appends after the relations it holds, and the list it came from stays as it was', () => {
    const before = RelationList.EMPTY.append(relations('a', 1200));
    const after = before.append(relations('b', 700, 5000));
    expect(ids(after)).toEqual([...ids(before), ...relations('b', 700, 5000).map((r) => r.musicId)]);
    expect(after.length).toBe(1900);
    expect(before.length).toBe(1200);
    expect(ids(before)).toEqual(relations('a', 1200).map((r) => r.musicId));
    // Only the last, part-filled chunk is copied; the full ones are shared.
    expect(after.chunks.slice(0, 2)).toEqual(before.chunks.slice(0, 2));
    after.chunks.slice(0, 2).forEach((chunk, i) => expect(chunk).toBe(before.chunks[i]));
  });

  it('keeps few chunks through many small adds', () => {
    let list = RelationList.EMPTY;
    for (let i = 0; i < 1000; i += 1) list = list.append(relations('a', 1, i));
    expect(list.length).toBe(1000);
    expect(list.chunks.length).toBeLessThanOrEqual(2);
    expect(ids(list)).toEqual(relations('a', 1000).map((r) => r.musicId));
  });

  it('filters as a list would and shares the chunks it kept whole', async () => {
    const list = RelationList.EMPTY.append(relations('a', 2000));
    const dropped = new Set(['600', '601', '1999']);
    const kept = await filterRelations(list, (r) => !dropped.has(r.musicId), slicer());
    expect(ids(kept)).toEqual(ids(list).filter((id) => !dropped.has(id)));
    expect(kept.length).toBe(1997);
    expect(kept.chunks[0]).toBe(list.chunks[0]);
    expect(kept.chunks).toContain(list.chunks[2]);
    expect(list.without((r) => dropped.has(r.musicId)).toArray()).toEqual(kept.toArray());
    expect((await filterRelations(list, () => false, slicer())).chunks).toEqual([]);
  });

  it('does not splinter into small chunks when relations are removed one at a time', async () => {
    let list = RelationList.EMPTY.append(relations('a', 3000));
    for (let n = 0; n < 2900; n += 1) {
      const gone = String((n * 7) % 3000);
      list = await filterRelations(list, (r) => r.musicId !== gone, slicer());
    }
    expect(list.chunks.length).toBeLessThanOrEqual(Math.ceil(list.length / 250) + 1);
  });

  it('maps relations and shares the chunks it left alone', async () => {
    const list = RelationList.EMPTY.append(relations('a', 1500));
    const moved = await mapRelations(
      list,
      (r) => (r.musicId === '700' ? { ...r, sortOrder: -1 } : r),
      slicer(),
    );
    expect(moved.toArray().map((r) => r.sortOrder)).toEqual(
      list.toArray().map((r) => (r.musicId === '700' ? -1 : r.sortOrder)),
    );
    expect(moved.chunks[0]).toBe(list.chunks[0]);
    expect(moved.chunks[1]).not.toBe(list.chunks[1]);
    expect(list.toArray()[700].sortOrder).toBe(700);
  });

  it('writes as the list the file keeps', () => {
    const list = RelationList.EMPTY.append(relations('a', 3));
    expect(JSON.parse(JSON.stringify({ relations: list }))).toEqual({ relations: relations('a', 3) });
  });
});

describe('relationsOf', () => {
  it.each([
    ['not a list', { 0: relations('a', 1)[0] }, []],
    ['null', null, []],
    ['entries without their keys', [1, 'x', null, [], { sheetId: 'a' }, { platform: 'p' }], []],
    ['a key of the wrong kind', [{ sheetId: 7, platform: 'p' }], []],
    ['good entries among bad ones', [null, ...relations('a', 2), 3], relations('a', 2)],
  ])('takes in a file whose relations are %s', async (_what, value, expected) => {
    expect((await relationsOf(value, slicer())).toArray()).toEqual(expected);
  });
});
