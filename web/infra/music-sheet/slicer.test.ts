import { describe, expect, it } from 'vitest';
import { Slicer, sortSliced } from './slicer';

describe('sortSliced', () => {
  it.each([0, 1, 2047, 2048, 2049, 9000])(
    'sorts %i entries as the built-in stable sort does',
    async (count) => {
      let turns = 0;
      const slicer = new Slicer({ budgetMs: 0, checkEvery: 1, yieldTurn: async () => void turns++ });
      // Few distinct keys: most comparisons are ties, whose order the sort must keep.
      const list = Array.from({ length: count }, (_, i) => ({ key: (i * 7919) % 13, at: i }));
      const byKey = (a: { key: number }, b: { key: number }) => a.key - b.key;
      const sorted = await sortSliced(list, byKey, slicer);
      expect(sorted).toEqual([...list].sort(byKey));
      if (count > 2048) expect(turns).toBeGreaterThan(0);
    },
  );
});
