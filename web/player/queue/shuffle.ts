// Fisher–Yates over a copy: for r from the last position down to 1, swap r with a position drawn
// from 0..r.
export function shuffled<T>(list: readonly T[], random: () => number): T[] {
  const result = [...list];
  for (let r = result.length - 1; r >= 1; r -= 1) {
    const a = Math.floor(random() * (r + 1));
    [result[r], result[a]] = [result[a], result[r]];
  }
  return result;
}

// A small seeded generator (mulberry32) for reproducible orders in tests and benchmarks.
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
