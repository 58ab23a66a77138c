import { describe, expect, it, vi } from 'vitest';
import { Slicer, sortSliced } from './slicer';

interface Entry {
  key: number;
  at: number;
}

// Few distinct keys: most comparisons are ties, whose order the sort must keep.
const scattered = (i: number) => (i * 7919) % 13;
// The stored shape of a sheet: each add is a stretch in order, placed before the earlier ones.
const addedInStretches = (i: number) => -Math.floor(i / 3000) * 10_000 + (i % 3000);
// One song moved: two breaks in an otherwise ordered list, with ties across them.
const oneMoved = (i: number) => (i === 17 ? 3000 : Math.floor(i / 2));
// Two stretches whose ends tie: laid end to end the wrong way round, the tied keys would swap.
const tiedAtTheSeam = (i: number) => (i < 3000 ? (i === 2999 ? 6 : 5) : 1 + Math.floor((i - 3000) / 600));
// Stretches that overlap: each has to be merged, not laid end to end.
const interleaved = (i: number) => (i % 2500) * 4 + Math.floor(i / 2500);

describe('sortSliced', () => {
  it.each([
    ...[0, 1, 2047, 2048, 2049, 9000].map((count) => ['scattered', scattered, count] as const),
    ['added in stretches', addedInStretches, 10_000] as const,
    ['one moved', oneMoved, 9000] as const,
    ['overlapping stretches', interleaved, 10_000] as const,
    ['tied at the seam', tiedAtTheSeam, 6000] as const,
  ])('sorts %s keys (%#) as the built-in stable sort does', async (_shape, keyOf, count) => {
    let turns = 0;
    const slicer = new Slicer({ budgetMs: 0, checkEvery: 1, yieldTurn: async () => void turns++ });
    const list: Entry[] = Array.from({ length: count }, (_, i) => ({ key: keyOf(i), at: i }));
    const byKey = (a: Entry, b: Entry) => a.key - b.key;
    const sorted = await sortSliced(list, byKey, slicer);
    expect(sorted).toEqual([...list].sort(byKey));
    if (count > 2048) expect(turns).toBeGreaterThan(0);
  });

  it('checks the clock after every sorted chunk of a list in no order', async () => {
    // Each chunk's sort is made to cost 4 ms; the budget is 8 ms.
    let clock = 0;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => clock);
    let turns = 0;
    const slicer = new Slicer({ budgetMs: 8, yieldTurn: async () => void turns++ });
    const list = Array.from({ length: 20 * 2048 }, (_, i) => ({ key: (i * 7919) % 100_003 }));
    const byKey = (a: { key: number }, b: { key: number }) => {
      clock += 4 / (2048 * 11);
      return a.key - b.key;
    };
    try {
      await sortSliced(list, byKey, slicer);
    } finally {
      now.mockRestore();
    }
    // 20 chunks of about 4 ms: a turn after every second chunk, not one after all of them.
    expect(turns).toBeGreaterThanOrEqual(8);
  });
});
