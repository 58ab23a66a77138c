import { nextTurn } from '../storage';

// The main window's script thread also runs the player and every control: a loop over a sheet
// of 100,000 songs must hand it back every few milliseconds. A slicer measures one operation's
// run of work and ends it (one turn of the event loop) once its budget is spent.
const BUDGET_MS = 8;
// Reading the clock costs about as much as a step of these loops; it is read every so many steps.
const CHECK_EVERY = 64;

export interface SlicingOptions {
  budgetMs?: number;
  checkEvery?: number;
  yieldTurn?: () => Promise<void>;
}

export class Slicer {
  private sliceStart = performance.now();
  private steps = 0;
  private readonly budgetMs: number;
  private readonly checkEvery: number;
  private readonly yieldTurn: () => Promise<void>;

  constructor(options: SlicingOptions = {}) {
    this.budgetMs = options.budgetMs ?? BUDGET_MS;
    this.checkEvery = options.checkEvery ?? CHECK_EVERY;
    this.yieldTurn = options.yieldTurn ?? nextTurn;
  }

  /** Whether this run of work has used its time; counts one step. */
  due(): boolean {
    this.steps += 1;
    if (this.steps < this.checkEvery) return false;
    this.steps = 0;
    return this.spent();
  }

  /** Whether this run of work has used its time, by the clock: for steps too long to count. */
  spent(): boolean {
    return performance.now() - this.sliceStart >= this.budgetMs;
  }

  async pause(): Promise<void> {
    await this.yieldTurn();
    this.sliceStart = performance.now();
    this.steps = 0;
  }
}

export async function forEachSliced<T>(
  list: readonly T[],
  visit: (value: T, index: number) => void,
  slicer: Slicer,
): Promise<void> {
  for (let i = 0; i < list.length; i += 1) {
    visit(list[i], i);
    if (slicer.due()) await slicer.pause();
  }
}

export async function filterSliced<T>(
  list: readonly T[],
  keep: (value: T) => boolean,
  slicer: Slicer,
): Promise<T[]> {
  const kept: T[] = [];
  await forEachSliced(list, (value) => void (keep(value) && kept.push(value)), slicer);
  return kept;
}

export async function mapSliced<T, U>(
  list: readonly T[],
  map: (value: T) => U,
  slicer: Slicer,
): Promise<U[]> {
  const mapped = new Array<U>(list.length);
  await forEachSliced(list, (value, index) => void (mapped[index] = map(value)), slicer);
  return mapped;
}

// Runs short enough for the built-in sort to finish within a slice; merged a step at a time.
const SORTED_RUN = 2048;

/**
 * A stable sort, like the built-in one, that yields between runs and during merges. Stretches
 * already in order are taken as they stand (a sheet's songs are stored in such stretches, one per
 * add), so a list made of a few of them costs about one pass.
 */
export async function sortSliced<T>(
  list: readonly T[],
  compare: (a: T, b: T) => number,
  slicer: Slicer,
): Promise<T[]> {
  if (list.length <= SORTED_RUN) return [...list].sort(compare);
  let runs = (await orderedStretches(list, compare, slicer)) ?? (await sortedChunks(list, compare, slicer));
  while (runs.length > 1) {
    const merged: T[][] = [];
    for (let i = 0; i < runs.length; i += 2) {
      merged.push(i + 1 < runs.length ? await mergeSliced(runs[i], runs[i + 1], compare, slicer) : runs[i]);
    }
    runs = merged;
  }
  return runs[0];
}

// The list cut where its order breaks; null once the pieces come out more than sorted chunks would.
async function orderedStretches<T>(
  list: readonly T[],
  compare: (a: T, b: T) => number,
  slicer: Slicer,
): Promise<T[][] | null> {
  const most = Math.ceil(list.length / SORTED_RUN);
  const stretches: T[][] = [];
  let start = 0;
  for (let i = 1; i <= list.length; i += 1) {
    if (i === list.length || compare(list[i - 1], list[i]) > 0) {
      if (stretches.length === most) return null;
      stretches.push(list.slice(start, i));
      start = i;
    }
    if (slicer.due()) await slicer.pause();
  }
  return stretches;
}

async function sortedChunks<T>(
  list: readonly T[],
  compare: (a: T, b: T) => number,
  slicer: Slicer,
): Promise<T[][]> {
  const chunks: T[][] = [];
  for (let i = 0; i < list.length; i += SORTED_RUN) {
    chunks.push(list.slice(i, i + SORTED_RUN).sort(compare));
    // A chunk's sort is a millisecond or so: counted as one step, the clock would be read only
    // after 64 of them, and a long list in no order held the window for all of its chunks.
    if (slicer.spent()) await slicer.pause();
  }
  return chunks;
}

async function mergeSliced<T>(
  left: readonly T[],
  right: readonly T[],
  compare: (a: T, b: T) => number,
  slicer: Slicer,
): Promise<T[]> {
  // Runs that do not overlap, as the stretches of separate adds mostly do, need no merging.
  if (compare(left[left.length - 1], right[0]) <= 0) return left.concat(right);
  if (compare(right[right.length - 1], left[0]) < 0) return right.concat(left);
  const out = new Array<T>(left.length + right.length);
  let l = 0;
  let r = 0;
  let o = 0;
  while (l < left.length && r < right.length) {
    // The left run came first: it wins ties, which keeps the sort stable.
    out[o++] = compare(right[r], left[l]) < 0 ? right[r++] : left[l++];
    if (slicer.due()) await slicer.pause();
  }
  while (l < left.length) out[o++] = left[l++];
  while (r < right.length) out[o++] = right[r++];
  return out;
}
