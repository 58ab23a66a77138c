import { remainingMs, runInWindow, sleep, type TimeWindow } from './time-window';

export type AlternativeJob<S> = (window: TimeWindow) => Promise<S | null | undefined>;
export type AlternativeLoader<S> = (window: TimeWindow) => Promise<AlternativeJob<S>[]> | AlternativeJob<S>[];

/** Time kept back at the end of a task window; nothing new starts inside it. */
export const RESERVE_MS = 1500;
const JOB_LIMIT_MS = 5000;
const PARALLEL_JOBS = 2;
const LOWER_INDEX_WAIT_MS = 350;

// Alternative sources for one attempt, resolved at most two at a time. The job list is in order of
// preference, so a better-ranked job about to finish is briefly waited for before a worse one wins.
export class AlternativeSourcePool<S> {
  private jobs: AlternativeJob<S>[] | null = null;
  private loading: Promise<void> | null = null;
  private nextJob = 0;
  private activated = false;
  private readonly ready = new Map<number, S>();
  private readonly pending = new Map<number, Promise<void>>();
  private readonly jobsWindow: TimeWindow;

  constructor(
    private readonly window: TimeWindow,
    private readonly loader: AlternativeLoader<S>,
    private readonly canUse: (source: S) => boolean = () => true,
  ) {
    this.jobsWindow = { deadline: window.deadline - RESERVE_MS, signal: window.signal };
  }

  async prepare(): Promise<void> {
    if (this.window.signal.aborted || remainingMs(this.window) <= RESERVE_MS) return;
    this.loading ??= this.load();
    await this.loading;
    this.fill();
  }

  activate(): void {
    this.activated = true;
    void this.prepare();
  }

  async hasNext(): Promise<boolean> {
    await this.prepare();
    while (!this.window.signal.aborted) {
      for (const [index, source] of this.ready) if (!this.canUse(source)) this.ready.delete(index);
      if (this.ready.size > 0) return true;
      this.fill();
      if (this.pending.size === 0) return false;
      await this.firstOf([...this.pending.values()], Infinity);
    }
    return false;
  }

  async take(): Promise<S | null> {
    while (await this.hasNext()) {
      const best = Math.min(...this.ready.keys());
      const better = [...this.pending].filter(([index]) => index < best).map(([, job]) => job);
      const wait = Math.min(LOWER_INDEX_WAIT_MS, remainingMs(this.window) - RESERVE_MS);
      if (better.length > 0 && wait > 0) {
        await this.firstOf(better, wait);
        if (this.window.signal.aborted) return null;
      }
      const indexes = [...this.ready.keys()].sort((a, b) => a - b);
      const chosen = indexes.find((index) => this.canUse(this.ready.get(index) as S));
      if (chosen === undefined) continue;
      const source = this.ready.get(chosen) as S;
      this.ready.delete(chosen);
      this.fill();
      return source;
    }
    return null;
  }

  private async load(): Promise<void> {
    try {
      this.jobs = [...(await this.loader(this.jobsWindow))];
    } catch {
      this.jobs = [];
    }
  }

  private fill(): void {
    if (this.jobs === null) return;
    const startable = this.activated ? this.jobs.length : Math.min(PARALLEL_JOBS, this.jobs.length);
    while (
      !this.window.signal.aborted &&
      remainingMs(this.jobsWindow) > 0 &&
      this.nextJob < startable &&
      this.pending.size + this.ready.size < PARALLEL_JOBS
    ) {
      this.start(this.nextJob++);
    }
  }

  private start(index: number): void {
    const job = (this.jobs as AlternativeJob<S>[])[index];
    const run = runInWindow(this.jobsWindow, JOB_LIMIT_MS, (window) => job(window))
      .then(
        (source) => {
          if (source != null && !this.window.signal.aborted && this.canUse(source))
            this.ready.set(index, source);
        },
        () => {},
      )
      .finally(() => {
        this.pending.delete(index);
        this.fill();
      });
    this.pending.set(index, run);
  }

  private firstOf(runs: Promise<void>[], limit: number): Promise<void> {
    const signal = this.window.signal;
    const stop = Number.isFinite(limit)
      ? sleep(limit, signal)
      : new Promise<void>((resolve) => signal.addEventListener('abort', () => resolve(), { once: true }));
    return Promise.race([...runs, stop]);
  }
}
