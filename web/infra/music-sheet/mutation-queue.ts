export type MutationJob = () => Promise<unknown>;

// Runs changes one after another in the order they were made. A failed change drops the ones
// queued behind it: they were made on top of a state the store no longer has.
export class MutationQueue {
  private jobs: MutationJob[] = [];
  private running = false;
  private idleWaiters: Array<() => void> = [];

  constructor(private readonly onError: (error: Error) => void) {}

  enqueue(job: MutationJob): void {
    this.jobs.push(job);
    if (!this.running) void this.run();
  }

  get pending(): number {
    return this.jobs.length + (this.running ? 1 : 0);
  }

  // Resolves once every job queued so far has run (or been dropped).
  whenIdle(): Promise<void> {
    if (!this.running) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  private async run(): Promise<void> {
    this.running = true;
    let failure: Error | null = null;
    while (this.jobs.length > 0) {
      const job = this.jobs.shift()!;
      try {
        await job();
      } catch (error) {
        failure = error instanceof Error ? error : new Error(String(error));
        this.jobs = [];
      }
    }
    this.running = false;
    for (const resolve of this.idleWaiters.splice(0)) resolve();
    if (failure) this.onError(failure);
  }
}
